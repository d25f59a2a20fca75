// Fits the learned power-chord decision (listen/strum_model.h) to what the corpus program wrote
// with --evidence on the tuning half, and writes it as listen/strum_model.inc. Run by
// bench/train-strum-model.
//
// The model is a sum of small trees fitted by gradient boosting on the logistic loss: a handful of
// thresholds on level-free evidence, as the rules are, but set together and each weighed against
// the others. It is fitted here, in a few hundred lines, and not with a learning library: the
// model is small enough that the fit needs nothing but sums over the cases, and the program ships
// only the table it writes, with no library to carry along.
//
// Usage: train_strum_model [--depth D] [--trees N] [--rate R] [--odds-min T] [--false-cost C]
//                          [--subsample F] [--min-hessian H] [--lambda L] [--without NAME]...
//                          [--folds-only] [--dump FILE] [--output FILE] [--command TEXT]
//                          EVIDENCE...
//   Each corpus (wide and first) weighs as much as the other, however many cases each brought;
//   a non-power-chord C times as much as a power chord. Each tree is fitted on a share F of the
//   cases drawn anew (1: all), its leaves hold at least H of the loss's curvature and are shrunk
//   by L. The figures printed are by case, as the
//   corpus program counts them: the first power chord judged is the one when its log-odds are T
//   or more; first fitted on the tuning half's seeds divisible by 4 and measured on the rest,
//   and the other way round (the folds), then on all. --folds-only prints the folds' figures alone,
//   by kind and for other values of T, and writes no model; --dump writes each case's odds from the
//   fold that did not see it. --without leaves out the numbers whose names begin with NAME
//   (q: the quarters of the root), to weigh what they bring on the same evidence.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "listen/strum_model.h"

namespace {

using tavik::listen::Evidence;
using tavik::listen::kEvidenceCount;
using tavik::listen::TreeNode;

struct Candidate {
  int root = -1;
  bool right = false;
  Evidence evidence{};
};

struct CaseEvidence {
  std::string corpus, shape;
  int seed = 0;
  int played = -1;                 // the power chord's pitch class, -1 for none
  std::vector<std::string> kinds;  // dimension=value
  std::vector<Candidate> candidates;
  double weight = 1;
};

struct Model {
  int depth = 2;
  double bias = 0;
  std::vector<TreeNode> nodes;
  int NodesPerTree() const { return (1 << (depth + 1)) - 1; }
  double Odds(const Evidence& e) const {
    return tavik::listen::PowerChordOdds(e, nodes, NodesPerTree(), bias);
  }
};

struct Settings {
  int depth = 2;
  int trees = 200;
  double rate = 0.1;
  double lambda = 1;       // the leaves' shrinkage towards 0
  double min_hessian = 2;  // a leaf holds at least this much of the loss's curvature
  // The share of the cases each tree is fitted on, drawn anew for each tree: trees that each see
  // another part of the corpus learn less of one case's accidents.
  double subsample = 1;
  int cuts = 48;  // thresholds tried per number, at its quantiles
  double odds_min = 0;
  double false_cost = 1;  // a non-power-chord's weight against a power chord's
  // Numbers no tree may ask about (their names begin so): what a model without them would do,
  // from the same evidence.
  std::vector<std::string> without;
  int threads = 1;  // threads searching each node's cuts
};

bool IsLeftOut(const Settings& s, int feature) {
  const std::string name = tavik::listen::kEvidenceNames[feature];
  return std::any_of(s.without.begin(), s.without.end(),
                     [&](const std::string& prefix) { return name.starts_with(prefix); });
}

std::string ReadEvidence(const std::string& path, std::vector<CaseEvidence>& cases) {
  std::ifstream file(path);
  if (!file) return "cannot read " + path + ": " + std::strerror(errno);
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "case") {
      CaseEvidence c;
      std::size_t count = 0;
      in >> c.corpus >> c.seed >> c.played >> count >> c.shape;
      if (!in) return path + ":" + std::to_string(number) + ": not a case line";
      for (std::string kind; in >> kind;) c.kinds.push_back(kind);
      cases.push_back(c);
    } else if (tag == "candidate" && !cases.empty()) {
      Candidate candidate;
      int right = 0;
      in >> candidate.root >> right;
      std::array<double, tavik::listen::kChordEvidenceCount> fields{};
      for (double& x : fields) in >> x;
      candidate.evidence = tavik::listen::EvidenceOf(tavik::listen::FromEvidenceFields(fields));
      if (!in) return path + ":" + std::to_string(number) + ": not a candidate line";
      candidate.right = right != 0;
      cases.back().candidates.push_back(candidate);
    } else if (!tag.empty()) {
      return path + ":" + std::to_string(number) + ": neither a case nor a candidate";
    }
  }
  return "";
}

struct Row {
  const Evidence* x;
  double y, weight;
};

struct Cut {
  double gain = 1e-9;
  int feature = -1;
  double threshold = 0;
};

// One tree of the given depth on the gradient and curvature of the loss at the current odds, in
// heap order (node i's yes is 2i+1, its no 2i+2); a node that no cut improves is a leaf.
std::vector<TreeNode> FitTree(const std::vector<Row>& rows, const std::vector<double>& g,
                              const std::vector<double>& h,
                              const std::vector<std::vector<double>>& cuts, const Settings& s) {
  const int count = (1 << (s.depth + 1)) - 1;
  std::vector<TreeNode> tree(count, TreeNode{-1, 0, 0, 0, 0});
  std::vector<std::vector<int>> members(count);
  members[0].resize(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) members[0][i] = static_cast<int>(i);
  const auto leaf = [&](const std::vector<int>& m) {
    double sg = 0, sh = 0;
    for (int i : m) sg += g[i], sh += h[i];
    return -s.rate * sg / (sh + s.lambda);
  };
  for (int node = 0; node < count; ++node) {
    const std::vector<int>& m = members[node];
    const bool last_level = 2 * node + 1 >= count;
    tree[node].value = leaf(m);
    if (last_level || m.empty()) continue;
    double sg = 0, sh = 0;
    for (int i : m) sg += g[i], sh += h[i];
    const double parent = sg * sg / (sh + s.lambda);
    // The best cut of each number, the numbers shared among threads: the first number with the
    // highest gain wins, as it would one after another, so the tree is the same.
    const auto best_of = [&](int from, int to) {
      Cut best;
      for (int feature = from; feature < to; ++feature) {
        const std::vector<double>& c = cuts[feature];
        if (c.empty()) continue;
        // Sums of the gradient and curvature below each cut.
        std::vector<double> cg(c.size() + 1, 0.0), ch(c.size() + 1, 0.0);
        for (int i : m) {
          const double x = (*rows[i].x)[feature];
          const auto at = std::upper_bound(c.begin(), c.end(), x) - c.begin();
          cg[at] += g[i];
          ch[at] += h[i];
        }
        double lg = 0, lh = 0;
        for (std::size_t k = 0; k < c.size(); ++k) {
          lg += cg[k];
          lh += ch[k];
          const double rg = sg - lg, rh = sh - lh;
          if (lh < s.min_hessian || rh < s.min_hessian) continue;
          const double gain = lg * lg / (lh + s.lambda) + rg * rg / (rh + s.lambda) - parent;
          if (gain > best.gain) best = {gain, feature, c[k]};
        }
      }
      return best;
    };
    // Threads pay only where a node holds many cases.
    const int parts = m.size() >= 4096 ? std::max(1, s.threads) : 1;
    std::vector<std::future<Cut>> searching;
    for (int part = 1; part < parts; ++part) {
      searching.push_back(std::async(std::launch::async, best_of, kEvidenceCount * part / parts,
                                     kEvidenceCount * (part + 1) / parts));
    }
    Cut best = best_of(0, kEvidenceCount / parts);
    for (auto& part : searching) {
      const Cut found = part.get();
      if (found.gain > best.gain) best = found;
    }
    const int best_feature = best.feature;
    const double best_cut = best.threshold;
    if (best_feature < 0) continue;
    tree[node].feature = best_feature;
    tree[node].threshold = best_cut;  // the sums below cut k are those of x < cuts[k]
    tree[node].yes = 2 * node + 1;
    tree[node].no = 2 * node + 2;
    for (int i : m) {
      members[(*rows[i].x)[best_feature] < tree[node].threshold ? 2 * node + 1 : 2 * node + 2]
          .push_back(i);
    }
  }
  // A leaf below a node that is itself a leaf is never reached: it stays as it is.
  return tree;
}

Model Fit(const std::vector<const CaseEvidence*>& cases, const Settings& s) {
  std::vector<Row> rows;
  for (const CaseEvidence* c : cases) {
    for (const Candidate& candidate : c->candidates) {
      rows.push_back({&candidate.evidence, candidate.right ? 1.0 : 0.0,
                      c->weight * (c->played < 0 ? s.false_cost : 1.0)});
    }
  }
  Model model;
  model.depth = s.depth;
  if (rows.empty()) return model;
  double positive = 0, total = 0;
  for (const Row& r : rows) positive += r.weight * r.y, total += r.weight;
  const double share = std::clamp(positive / total, 1e-3, 1 - 1e-3);
  model.bias = std::log(share / (1 - share));
  std::vector<std::vector<double>> cuts(kEvidenceCount);
  for (int feature = 0; feature < kEvidenceCount; ++feature) {
    if (IsLeftOut(s, feature)) continue;
    std::vector<double> values;
    for (const Row& r : rows) values.push_back((*r.x)[feature]);
    std::sort(values.begin(), values.end());
    for (int k = 1; k < s.cuts; ++k) {
      cuts[feature].push_back(values[values.size() * k / s.cuts]);
    }
    cuts[feature].erase(std::unique(cuts[feature].begin(), cuts[feature].end()),
                        cuts[feature].end());
  }
  std::vector<double> odds(rows.size(), model.bias), g(rows.size()), h(rows.size());
  // A fixed seed: the same evidence fits the same model.
  std::mt19937 draw(12345);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int t = 0; t < s.trees; ++t) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const double p = 1 / (1 + std::exp(-odds[i]));
      // A case left out of this tree weighs nothing in its sums.
      const double in = s.subsample >= 1 || unit(draw) < s.subsample ? rows[i].weight : 0.0;
      g[i] = in * (p - rows[i].y);
      h[i] = in * std::max(p * (1 - p), 1e-6);
    }
    const std::vector<TreeNode> tree = FitTree(rows, g, h, cuts, s);
    const Model one{s.depth, 0, tree};
    for (std::size_t i = 0; i < rows.size(); ++i) odds[i] += one.Odds(*rows[i].x);
    model.nodes.insert(model.nodes.end(), tree.begin(), tree.end());
  }
  return model;
}

struct Score {
  int cases = 0, right = 0, non_power = 0, as_power = 0, power = 0, wrong_root = 0;
  void Add(const CaseEvidence& c, const Model& model, double odds_min) {
    int heard = -1;
    if (!c.candidates.empty() && model.Odds(c.candidates.front().evidence) >= odds_min) {
      heard = c.candidates.front().root;
    }
    ++cases;
    right += heard == c.played;
    if (c.played < 0) {
      ++non_power;
      as_power += heard >= 0;
    } else {
      ++power;
      wrong_root += heard >= 0 && heard != c.played;
    }
  }
  std::string Text() const {
    const auto pct = [](int part, int whole) { return whole ? 100.0 * part / whole : 0.0; };
    char text[160];
    std::snprintf(text, sizeof text, "right %5.1f%%  false power %4.1f%%  wrong root %4.1f%%  (%d)",
                  pct(right, cases), pct(as_power, non_power), pct(wrong_root, power), cases);
    return text;
  }
};

// The corpora's figures for a model on some cases.
std::string Measure(const std::vector<const CaseEvidence*>& cases, const Model& model,
                    double odds_min) {
  std::map<std::string, Score> by_corpus;
  for (const CaseEvidence* c : cases) by_corpus[c->corpus].Add(*c, model, odds_min);
  std::string text;
  for (const auto& [corpus, score] : by_corpus) {
    text += "    " + corpus + ": " + score.Text() + "\n";
  }
  return text;
}

std::string Number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", x);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  std::string output, command;
  bool folds_only = false;
  std::string dump;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--depth" && i + 1 < argc) {
      s.depth = std::atoi(argv[++i]);
    } else if (arg == "--trees" && i + 1 < argc) {
      s.trees = std::atoi(argv[++i]);
    } else if (arg == "--rate" && i + 1 < argc) {
      s.rate = std::atof(argv[++i]);
    } else if (arg == "--odds-min" && i + 1 < argc) {
      s.odds_min = std::atof(argv[++i]);
    } else if (arg == "--dump" && i + 1 < argc) {
      dump = argv[++i];
    } else if (arg == "--subsample" && i + 1 < argc) {
      s.subsample = std::atof(argv[++i]);
    } else if (arg == "--min-hessian" && i + 1 < argc) {
      s.min_hessian = std::atof(argv[++i]);
    } else if (arg == "--lambda" && i + 1 < argc) {
      s.lambda = std::atof(argv[++i]);
    } else if (arg == "--false-cost" && i + 1 < argc) {
      s.false_cost = std::atof(argv[++i]);
    } else if (arg == "--without" && i + 1 < argc) {
      s.without.emplace_back(argv[++i]);
    } else if (arg == "--folds-only") {
      folds_only = true;
    } else if (arg == "--output" && i + 1 < argc) {
      output = argv[++i];
    } else if (arg == "--command" && i + 1 < argc) {
      command = argv[++i];
    } else if (!arg.empty() && arg[0] != '-') {
      inputs.push_back(arg);
    } else {
      std::fprintf(
          stderr,
          "usage: train_strum_model [--depth D] [--trees N] [--rate R] [--odds-min T] "
          "[--false-cost C] [--subsample F] [--min-hessian H] [--lambda L] [--without NAME]... "
          "[--folds-only] [--dump FILE] [--output FILE] [--command TEXT] EVIDENCE...\n");
      return 2;
    }
  }
  if (inputs.empty() || s.depth < 1 || s.depth > 6 || s.trees < 0 || !(s.rate > 0) ||
      !(s.subsample > 0 && s.subsample <= 1) || !(s.min_hessian >= 0) || !(s.lambda >= 0)) {
    std::fprintf(stderr,
                 "train_strum_model: give the evidence files, a depth of 1 to 6, a number of "
                 "trees, a rate above 0, a subsample above 0 up to 1 and a curvature and "
                 "shrinkage of 0 or more\n");
    return 2;
  }
  std::vector<CaseEvidence> cases;
  for (const std::string& path : inputs) {
    const std::string problem = ReadEvidence(path, cases);
    if (!problem.empty()) {
      std::fprintf(stderr, "train_strum_model: %s\n", problem.c_str());
      return 1;
    }
  }
  // The model judges the first power chord alone, and learns from it alone (evidence kept from an
  // older build may hold every chord judged).
  for (CaseEvidence& c : cases) {
    if (c.candidates.size() > 1) c.candidates.resize(1);
  }
  // Every corpus weighs the same in all.
  std::map<std::string, int> per_corpus;
  for (const CaseEvidence& c : cases) ++per_corpus[c.corpus];
  for (CaseEvidence& c : cases) {
    c.weight = static_cast<double>(cases.size()) /
               (static_cast<double>(per_corpus.size()) * per_corpus[c.corpus]);
  }
  std::vector<const CaseEvidence*> all, fold[2];
  for (const CaseEvidence& c : cases) {
    all.push_back(&c);
    fold[(c.seed / 2) % 2].push_back(&c);
  }
  std::string report;
  for (const auto& [corpus, n] : per_corpus) {
    report += "  " + corpus + ": " + std::to_string(n) + " cases\n";
  }
  report += "  folds (fitted on one, measured on the other):\n";
  // The folds and the model on all of them are fitted at once, each on a thread of its own, and
  // the cores left shared among their cut searches.
  const int fits = folds_only ? 2 : 3;
  s.threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / fits);
  auto fitting_all = folds_only ? std::future<Model>{}
                                : std::async(std::launch::async, [&] { return Fit(all, s); });
  auto fitting_second = std::async(std::launch::async, [&] { return Fit(fold[1], s); });
  const Model folds[2] = {Fit(fold[0], s), fitting_second.get()};
  for (int k = 0; k < 2; ++k) report += Measure(fold[1 - k], folds[k], s.odds_min);
  if (!dump.empty()) {
    // Each case's odds as the fold that did not see it gives them, for a look at the misses.
    std::FILE* out = std::fopen(dump.c_str(), "w");
    for (int k = 0; out != nullptr && k < 2; ++k) {
      for (const CaseEvidence* c : fold[1 - k]) {
        for (const Candidate& candidate : c->candidates) {
          std::fprintf(out, "%s %d %s %d %d %d %.3f\n", c->corpus.c_str(), c->seed,
                       c->shape.c_str(), c->played, candidate.root, candidate.right ? 1 : 0,
                       folds[k].Odds(candidate.evidence));
        }
      }
    }
    if (out != nullptr) std::fclose(out);
  }
  if (folds_only) {
    // The wide corpus's kinds short of 90 % right at --odds-min, as bench/listen-corpus counts
    // them.
    std::map<std::string, Score> by_kind;
    for (int k = 0; k < 2; ++k) {
      for (const CaseEvidence* c : fold[1 - k]) {
        if (c->corpus != "wide") continue;
        for (const std::string& kind : c->kinds) by_kind[kind].Add(*c, folds[k], s.odds_min);
      }
    }
    int below = 0;
    for (const auto& [kind, score] : by_kind) {
      if (score.right >= 0.9 * score.cases) continue;
      ++below;
      std::printf("  below 90%%: %-60s %s\n", kind.c_str(), score.Text().c_str());
    }
    std::printf("  wide kinds below 90%% right: %d\n", below);
    // The trade between missed and false power chords, for choosing --odds-min.
    for (const double odds_min : {0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0}) {
      std::map<std::string, Score> by_corpus;
      for (int k = 0; k < 2; ++k) {
        for (const CaseEvidence* c : fold[1 - k]) by_corpus[c->corpus].Add(*c, folds[k], odds_min);
      }
      for (const auto& [corpus, score] : by_corpus) {
        std::printf("  odds above %4.1f, both folds, %s: %s\n", odds_min, corpus.c_str(),
                    score.Text().c_str());
      }
    }
  }
  std::printf(
      "depth %d, %d trees, rate %g, odds above %g, subsample %g, leaves' curvature %g, "
      "shrinkage %g\n%s",
      s.depth, s.trees, s.rate, s.odds_min, s.subsample, s.min_hessian, s.lambda, report.c_str());
  if (folds_only) return 0;
  const Model model = fitting_all.get();
  const std::string fitted = Measure(all, model, s.odds_min);
  std::printf("  fitted on all, measured on all:\n%s", fitted.c_str());
  // How much each number's cuts lowered the loss is not kept; how often each is asked is.
  std::vector<int> asked(kEvidenceCount, 0);
  for (const TreeNode& node : model.nodes) {
    if (node.feature >= 0) ++asked[node.feature];
  }
  std::printf("  questions asked of each number:");
  for (int k = 0; k < kEvidenceCount; ++k) {
    std::printf(" %s %d", tavik::listen::kEvidenceNames[k], asked[k]);
  }
  std::printf("\n");
  if (output.empty()) return 0;
  std::FILE* out = std::fopen(output.c_str(), "w");
  if (out == nullptr) {
    std::fprintf(stderr, "train_strum_model: cannot write %s: %s\n", output.c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::fprintf(out,
               "// The shipped power-chord model (listen/strum_model.h), written by\n"
               "//   %s\n"
               "// from the corpus's tuning half alone (even seeds): depth %d, %d trees, rate %g, "
               "odds above %g,\n"
               "// each tree on %g of the cases, leaves' curvature %g, shrinkage %g.\n"
               "// Each corpus weighs the same. Cases by corpus, and the figures by case:\n",
               command.empty() ? "bench/train-strum-model" : command.c_str(), s.depth, s.trees,
               s.rate, s.odds_min, s.subsample, s.min_hessian, s.lambda);
  std::istringstream lines(report + "  fitted on all, measured on all:\n" + fitted);
  for (std::string line; std::getline(lines, line);) std::fprintf(out, "//%s\n", line.c_str());
  // The threshold chosen goes into the bias: the shipped odds are above 0 for a power chord.
  std::fprintf(out, "constexpr double kModelBias = %s;  // %s less the odds asked for, %g\n",
               Number(model.bias - s.odds_min).c_str(), Number(model.bias).c_str(), s.odds_min);
  std::fprintf(out, "constexpr int kModelNodesPerTree = %d;\n", model.NodesPerTree());
  std::fprintf(out, "constexpr std::array<TreeNode, %zu> kModelNodes = {{\n", model.nodes.size());
  for (const TreeNode& node : model.nodes) {
    if (node.feature < 0) {
      std::fprintf(out, "    {-1, 0, 0, 0, %s},\n", Number(node.value).c_str());
    } else {
      std::fprintf(out, "    {%d, %s, %d, %d, 0},\n", node.feature, Number(node.threshold).c_str(),
                   node.yes, node.no);
    }
  }
  std::fprintf(out, "}};\n");
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "train_strum_model: cannot write %s: %s\n", output.c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::printf("wrote %s: build and measure it with bench/listen-corpus\n", output.c_str());
  return 0;
}
