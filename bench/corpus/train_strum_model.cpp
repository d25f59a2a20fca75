// Fits the learned power-chord decision (listen/strum_model.h) to what the corpus program wrote
// with --evidence on the tuning half, and writes it as listen/strum_model.inc. Run by
// bench/train-strum-model.
//
// The model is a sum of small trees fitted by gradient boosting on the logistic loss: a handful of
// thresholds on level-free evidence, as the rules are, but set together and each weighed against
// the others. xgboost fits it (Debian's libxgboost-dev, for this trainer alone): on the same
// evidence and folds its fits name more power chords right at as few false ones than the few
// hundred lines of boosting written here before, in minutes where that took 20 (50 on twice the
// seeds). The trees are read back into the program's own table, which is all the program ships:
// it walks them itself, with no library to carry along.
//
// Usage: train_strum_model [--depth D] [--trees N] [--rate R] [--odds-min T] [--false-cost C]
//                          [--subsample F] [--colsample F] [--bins N] [--min-hessian H]
//                          [--lambda L] [--without NAME]... [--folds-only] [--dump FILE]
//                          [--output FILE] [--command TEXT] EVIDENCE...
//   Each corpus (wide and first) weighs as much as the other, however many cases each brought;
//   a non-power-chord C times as much as a power chord. Each tree is fitted on a share F of the
//   cases drawn anew (1: all) and may ask about a share F of the numbers, tries N thresholds a
//   number at its quantiles, and its leaves hold at least H of the loss's curvature and are shrunk
//   by L. The figures printed are by case, as the
//   corpus program counts them: the first power chord judged is the one when its log-odds are T
//   or more; first fitted on the tuning half's seeds divisible by 4 and measured on the rest,
//   and the other way round (the folds), then on all. --folds-only prints the folds' figures alone,
//   by kind and for other values of T, and writes no model; --dump writes each case's odds from the
//   fold that did not see it. --without leaves out the numbers whose names begin with NAME
//   (q: the quarters of the root), to weigh what they bring on the same evidence.
//
//        train_strum_model --why [--depth D] [--trees N] [--rate R] [--subsample F]
//                          [--colsample F] [--reason-weight W] [--folds-only] [--output FILE]
//                          [--command TEXT] WHY-EVIDENCE...
//   fits the reasons' model (listen/why_model.h) to what the corpus program wrote with
//   --why-evidence: N rounds of a tree per reason on the softmax loss, a case whose right reason
//   is one weighing W times as much as one for which none is, and writes it as
//   listen/why_model.inc. The figures are by the reason right, beside the rules' on the same
//   cases.
#include <xgboost/c_api.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "listen/strum_model.h"
#include "listen/why_model.h"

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
  double colsample = 1;  // the share of the numbers each tree may ask about, drawn anew
  int bins = 256;        // thresholds tried per number, at its quantiles
  double odds_min = 0;
  double false_cost = 1;  // a non-power-chord's weight against a power chord's
  // Numbers no tree may ask about (their names begin so): what a model without them would do,
  // from the same evidence.
  std::vector<std::string> without;
};

bool IsLeftOut(const Settings& s, int feature) {
  const std::string name = tavik::listen::kEvidenceNames[feature];
  return std::any_of(s.without.begin(), s.without.end(),
                     [&](const std::string& prefix) { return name.starts_with(prefix); });
}

// Each line of the file at `path` to `read_line`, which says what is wrong with it ("" for
// nothing); the first fault, with the file and line number.
std::string ReadLines(const std::string& path,
                      const std::function<std::string(std::istringstream&)>& read_line) {
  std::ifstream file(path);
  if (!file) return "cannot read " + path + ": " + std::strerror(errno);
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    std::istringstream in(line);
    if (const std::string fault = read_line(in); !fault.empty()) {
      return path + ":" + std::to_string(number) + ": " + fault;
    }
  }
  return "";
}

std::string ReadEvidence(const std::string& path, std::vector<CaseEvidence>& cases) {
  return ReadLines(path, [&](std::istringstream& in) -> std::string {
    std::string tag;
    in >> tag;
    if (tag == "case") {
      CaseEvidence c;
      std::size_t count = 0;
      in >> c.corpus >> c.seed >> c.played >> count >> c.shape;
      if (!in) return "not a case line";
      for (std::string kind; in >> kind;) c.kinds.push_back(kind);
      cases.push_back(c);
    } else if (tag == "candidate" && !cases.empty()) {
      Candidate candidate;
      int right = 0;
      in >> candidate.root >> right;
      std::array<double, tavik::listen::kChordEvidenceCount> fields{};
      for (double& x : fields) in >> x;
      candidate.evidence = tavik::listen::EvidenceOf(tavik::listen::FromEvidenceFields(fields));
      if (!in) return "not a candidate line";
      candidate.right = right != 0;
      cases.back().candidates.push_back(candidate);
    } else if (!tag.empty()) {
      return "neither a case nor a candidate";
    }
    return "";
  });
}

std::string Number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", x);
  return text;
}

// A float literal that gives x back to the bit (9 digits), as a brace initialiser takes it
// without narrowing: "2.0f", "-0.162062392f", "1e-05f".
std::string FloatLiteral(float x) {
  std::string text = Number(x);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text + "f";
}

// Calls into xgboost, turning its failure into a message naming the step.
class XgbError {
 public:
  explicit XgbError(std::string& problem) : problem_(problem) {}
  bool operator()(int status, const char* step) const {
    if (status != 0 && problem_.empty()) problem_ = std::string(step) + ": " + XGBGetLastError();
    return status == 0;
  }

 private:
  std::string& problem_;
};

// Reads xgboost's text dump of one tree ("3:[f12<0.25] yes=7,no=8,missing=7" and "7:leaf=0.01"
// lines) into the program's nodes, each at its xgboost number: a tree of depth D numbers its nodes
// below 2^(D+1) - 1, and a number no node took stays a leaf of 0 that is never reached.
bool ReadTree(const char* dump, int nodes_per_tree, std::vector<TreeNode>& nodes) {
  const std::size_t first = nodes.size();
  nodes.resize(first + nodes_per_tree, TreeNode{-1, 0, 0, 0, 0});
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t start = line.find_first_not_of('\t');
    if (start == std::string::npos) continue;
    int id = 0, feature = 0, yes = 0, no = 0, missing = 0;
    float threshold = 0, value = 0;
    const char* text = line.c_str() + start;
    TreeNode node{-1, 0, 0, 0, 0};
    if (std::sscanf(text, "%d:[f%d<%g] yes=%d,no=%d,missing=%d", &id, &feature, &threshold, &yes,
                    &no, &missing) == 6) {
      node = {feature, threshold, yes, no, 0};
    } else if (std::sscanf(text, "%d:leaf=%g", &id, &value) == 2) {
      node.value = value;
    } else {
      return false;
    }
    if (id < 0 || id >= nodes_per_tree || yes >= nodes_per_tree || no >= nodes_per_tree) {
      return false;
    }
    nodes[first + id] = node;
  }
  return true;
}

// Fits xgboost's trees by gradient boosting on rows of `columns` numbers each, with `objective`
// beside the settings, reads them back into the program's nodes, and writes xgboost's own raw
// scores (a row's classes side by side) into `margins`. Fails, saying why, when xgboost does or
// when a tree is not one the program can walk.
bool Boost(const std::vector<float>& x, std::size_t columns, const std::vector<float>& y,
           const std::vector<float>& weight, const Settings& s,
           const std::vector<std::pair<std::string, std::string>>& objective, int nodes_per_tree,
           std::vector<TreeNode>& nodes, std::vector<float>& margins, std::string& problem) {
  const std::size_t rows = y.size();
  const XgbError ok(problem);
  DMatrixHandle data = nullptr;
  BoosterHandle booster = nullptr;
  auto settings = objective;
  settings.insert(
      settings.end(),
      {
          {"tree_method", "hist"},
          {"max_depth", std::to_string(s.depth)},
          {"eta", Number(s.rate)},
          {"lambda", Number(s.lambda)},
          {"min_child_weight", Number(s.min_hessian)},
          {"subsample", Number(s.subsample)},
          {"colsample_bytree", Number(s.colsample)},
          {"max_bin", std::to_string(s.bins)},
          // A fixed seed: the same evidence fits the same model.
          {"seed", "12345"},
          // The folds and the model on all of them are fitted one
          // after another, each on every core.
          {"nthread", std::to_string(std::max(1U, std::thread::hardware_concurrency()))},
          {"verbosity", "0"},
      });
  bool fitted =
      ok(XGDMatrixCreateFromMat(x.data(), rows, columns, NAN, &data), "XGDMatrixCreateFromMat") &&
      ok(XGDMatrixSetFloatInfo(data, "label", y.data(), y.size()), "label") &&
      ok(XGDMatrixSetFloatInfo(data, "weight", weight.data(), weight.size()), "weight") &&
      ok(XGBoosterCreate(&data, 1, &booster), "XGBoosterCreate");
  for (const auto& [name, value] : settings) {
    fitted = fitted && ok(XGBoosterSetParam(booster, name.c_str(), value.c_str()), name.c_str());
  }
  for (int t = 0; fitted && t < s.trees; ++t) {
    fitted = ok(XGBoosterUpdateOneIter(booster, t, data), "XGBoosterUpdateOneIter");
  }
  bst_ulong count = 0;
  const char** dumps = nullptr;
  fitted = fitted && ok(XGBoosterDumpModelEx(booster, "", 0, "text", &count, &dumps), "dump");
  for (bst_ulong t = 0; fitted && t < count; ++t) {
    if (!ReadTree(dumps[t], nodes_per_tree, nodes)) {
      problem = "xgboost's tree " + std::to_string(t) + " is not one this trainer can read";
      fitted = false;
    }
  }
  bst_ulong predicted = 0;
  const float* scores = nullptr;
  fitted = fitted && ok(XGBoosterPredict(booster, data, 1, 0, 0, &predicted, &scores), "predict");
  if (fitted) margins.assign(scores, scores + predicted);
  if (booster != nullptr) XGBoosterFree(booster);
  if (data != nullptr) XGDMatrixFree(data);
  return fitted;
}

// The model fitted on the logistic loss, read back into the program's own nodes; the program
// ships only the table, not the library. Fails, saying why, when xgboost does or when the trees
// read back do not give xgboost's own odds.
Model Fit(const std::vector<const CaseEvidence*>& cases, const Settings& s, std::string& problem) {
  std::vector<float> x;
  std::vector<float> y, weight;
  std::vector<const Evidence*> rows;
  std::array<bool, kEvidenceCount> left_out{};
  for (int feature = 0; feature < kEvidenceCount; ++feature) {
    left_out[feature] = IsLeftOut(s, feature);
  }
  for (const CaseEvidence* c : cases) {
    for (const Candidate& candidate : c->candidates) {
      for (int feature = 0; feature < kEvidenceCount; ++feature) {
        // A number left out holds one value for all: no tree can ask about it.
        x.push_back(left_out[feature] ? 0.0F : static_cast<float>(candidate.evidence[feature]));
      }
      y.push_back(candidate.right ? 1.0F : 0.0F);
      weight.push_back(static_cast<float>(c->weight * (c->played < 0 ? s.false_cost : 1.0)));
      rows.push_back(&candidate.evidence);
    }
  }
  Model model;
  model.depth = s.depth;
  if (rows.empty()) return model;
  double positive = 0, total = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) positive += weight[i] * y[i], total += weight[i];
  const double share = std::clamp(positive / total, 1e-3, 1 - 1e-3);
  model.bias = std::log(share / (1 - share));
  std::vector<float> odds;
  if (!Boost(x, kEvidenceCount, y, weight, s,
             {{"objective", "binary:logistic"}, {"base_score", Number(share)}},
             model.NodesPerTree(), model.nodes, odds, problem)) {
    return model;
  }
  // The trees as the program walks them must give the odds xgboost gives, case by case.
  for (std::size_t i = 0; i < rows.size() && i < odds.size(); ++i) {
    if (std::abs(model.Odds(*rows[i]) - odds[i]) > 1e-3) {
      problem = "the trees read back give odds " + Number(model.Odds(*rows[i])) +
                " where xgboost gives " + Number(odds[i]);
      break;
    }
  }
  return model;
}

// The odds a model gives each case's first candidate, the power chord the program judges (-inf
// for a case without one), asked once: the figures count them at several bars and by kind.
std::vector<double> FrontOdds(const std::vector<const CaseEvidence*>& cases, const Model& model) {
  std::vector<double> odds;
  odds.reserve(cases.size());
  for (const CaseEvidence* c : cases) {
    odds.push_back(c->candidates.empty() ? -std::numeric_limits<double>::infinity()
                                         : model.Odds(c->candidates.front().evidence));
  }
  return odds;
}

struct Score {
  int cases = 0, right = 0, non_power = 0, as_power = 0, power = 0, wrong_root = 0;
  void Add(const CaseEvidence& c, double front_odds, double odds_min) {
    const int heard = front_odds >= odds_min ? c.candidates.front().root : -1;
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
std::string Measure(const std::vector<const CaseEvidence*>& cases,
                    const std::vector<double>& front_odds, double odds_min) {
  std::map<std::string, Score> by_corpus;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    by_corpus[cases[i]->corpus].Add(*cases[i], front_odds[i], odds_min);
  }
  std::string text;
  for (const auto& [corpus, score] : by_corpus) {
    text += "    " + corpus + ": " + score.Text() + "\n";
  }
  return text;
}

// Writes a model as the program includes it: the comment `about`, the figures as comment lines,
// the `declarations` (a bias), then the nodes as PREFIXNodes with PREFIXNodesPerTree before them.
// Fails saying why, on stderr.
bool WriteModel(const std::string& output, const std::string& about, const std::string& figures,
                const std::string& declarations, const char* prefix, int nodes_per_tree,
                const std::vector<TreeNode>& nodes) {
  std::FILE* out = std::fopen(output.c_str(), "w");
  if (out == nullptr) {
    std::fprintf(stderr, "train_strum_model: cannot write %s: %s\n", output.c_str(),
                 std::strerror(errno));
    return false;
  }
  std::fprintf(out, "%s", about.c_str());
  std::istringstream lines(figures);
  for (std::string line; std::getline(lines, line);) std::fprintf(out, "//%s\n", line.c_str());
  std::fprintf(out, "%s", declarations.c_str());
  std::fprintf(out, "constexpr int %sNodesPerTree = %d;\n", prefix, nodes_per_tree);
  std::fprintf(out, "constexpr std::array<TreeNode, %zu> %sNodes = {{\n", nodes.size(), prefix);
  for (const TreeNode& node : nodes) {
    if (node.feature < 0) {
      std::fprintf(out, "    {-1, 0.0f, 0, 0, %s},\n", Number(node.value).c_str());
    } else {
      std::fprintf(out, "    {%d, %s, %d, %d, 0},\n", node.feature,
                   FloatLiteral(node.threshold).c_str(), node.yes, node.no);
    }
  }
  std::fprintf(out, "}};\n");
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "train_strum_model: cannot write %s: %s\n", output.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

// printf into a string.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string text(n > 0 ? n : 0, '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

// The reasons' model (listen/why_model.h): a case heard as no power chord, the reason right for
// it and what the analysis weighed for it.
struct WhyCase {
  int seed = 0;
  int right = 0;  // its place in kLearnedWhys
  tavik::listen::WhyCandidate candidate;
  tavik::listen::WhyEvidence evidence{};
};

int WhyClass(tavik::listen::Why why) {
  const auto* at =
      std::find(tavik::listen::kLearnedWhys.begin(), tavik::listen::kLearnedWhys.end(), why);
  return at == tavik::listen::kLearnedWhys.end()
             ? -1
             : static_cast<int>(at - tavik::listen::kLearnedWhys.begin());
}

std::string ReadWhyEvidence(const std::string& path, std::vector<WhyCase>& cases) {
  return ReadLines(path, [&](std::istringstream& in) -> std::string {
    std::string tag, corpus, word;
    WhyCase c;
    in >> tag >> corpus >> c.seed >> word;
    std::array<double, tavik::listen::kWhyCandidateFields> fields{};
    for (double& x : fields) in >> x;
    const auto* why = std::find_if(tavik::listen::kWhyWords.begin(), tavik::listen::kWhyWords.end(),
                                   [&](const tavik::listen::WhyWord& w) { return word == w.name; });
    c.right = why == tavik::listen::kWhyWords.end() ? -1 : WhyClass(why->why);
    if (!in || tag != "why" || c.right < 0) return "not a reason's line";
    c.candidate = tavik::listen::FromWhyCandidateFields(fields);
    c.evidence = tavik::listen::WhyEvidenceOf(c.candidate);
    cases.push_back(c);
    return "";
  });
}

struct WhyModel {
  int depth = 2;
  std::vector<TreeNode> nodes;
  int NodesPerTree() const { return (1 << (depth + 1)) - 1; }
  tavik::listen::Why Of(const WhyCase& c, double unsure = 0) const {
    return tavik::listen::ChosenWhy(tavik::listen::WhyScores(c.evidence, nodes, NodesPerTree()),
                                    c.candidate.rules, unsure);
  }
};

// The reasons' model on the softmax loss over kLearnedWhys, each reason's cases weighing `cost`
// times as much as none's. Fails, saying why, as Fit does.
WhyModel FitWhy(const std::vector<const WhyCase*>& cases, const Settings& s, double cost,
                std::string& problem) {
  std::vector<float> x, y, weight;
  for (const WhyCase* c : cases) {
    for (double number : c->evidence) x.push_back(static_cast<float>(number));
    y.push_back(static_cast<float>(c->right));
    weight.push_back(c->right == 0 ? 1.0F : static_cast<float>(cost));
  }
  WhyModel model;
  model.depth = s.depth;
  std::vector<float> margins;
  if (cases.empty() || !Boost(x, tavik::listen::kWhyEvidenceCount, y, weight, s,
                              {{"objective", "multi:softprob"},
                               {"num_class", std::to_string(tavik::listen::kWhyClasses)},
                               {"base_score", "0"}},
                              model.NodesPerTree(), model.nodes, margins, problem)) {
    return model;
  }
  // The trees as the program walks them must give xgboost's scores, case by case.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto scores =
        tavik::listen::WhyScores(cases[i]->evidence, model.nodes, model.NodesPerTree());
    for (int k = 0; k < tavik::listen::kWhyClasses; ++k) {
      const std::size_t at = i * tavik::listen::kWhyClasses + k;
      if (at < margins.size() && std::abs(scores[k] - margins[at]) > 1e-3) {
        problem = "the trees read back give a score " + Number(scores[k]) +
                  " where xgboost gives " + Number(margins[at]);
        return model;
      }
    }
  }
  return model;
}

// By the reason right for them, how often the model and the rules give it and how often another:
// the corpus program's table of reasons, on the cases heard as no power chord alone.
std::string MeasureWhy(const std::vector<const WhyCase*>& cases,
                       const std::vector<tavik::listen::Why>& given) {
  struct Tally {
    int cases = 0, model_right = 0, model_wrong = 0, rules_right = 0, rules_wrong = 0;
  };
  std::array<Tally, tavik::listen::kWhyClasses> by_right{};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const tavik::listen::Why right = tavik::listen::kLearnedWhys[cases[i]->right];
    Tally& t = by_right[cases[i]->right];
    ++t.cases;
    const auto count = [&](tavik::listen::Why why, int& hit, int& miss) {
      hit += why == right && right != tavik::listen::Why::kNone;
      miss += why != right && why != tavik::listen::Why::kNone;
    };
    count(given[i], t.model_right, t.model_wrong);
    count(cases[i]->candidate.rules, t.rules_right, t.rules_wrong);
  }
  const auto pct = [](int part, int whole) { return whole ? 100.0 * part / whole : 0.0; };
  std::string text;
  for (int k = 0; k < tavik::listen::kWhyClasses; ++k) {
    const Tally& t = by_right[k];
    char line[200];
    std::snprintf(line, sizeof line,
                  "    %-12s %6d  model right %5.1f%% wrong %5.1f%%  rules right %5.1f%% wrong "
                  "%5.1f%%\n",
                  tavik::listen::WhyName(tavik::listen::kLearnedWhys[k]), t.cases,
                  pct(t.model_right, t.cases), pct(t.model_wrong, t.cases),
                  pct(t.rules_right, t.cases), pct(t.rules_wrong, t.cases));
    text += line;
  }
  return text;
}

// Every evidence file by `read`, in turn: false, with the fault on stderr, at the first that
// fails.
template <typename Case>
bool ReadAll(const std::vector<std::string>& inputs,
             std::string (*read)(const std::string&, std::vector<Case>&),
             std::vector<Case>& cases) {
  for (const std::string& path : inputs) {
    if (const std::string fault = read(path, cases); !fault.empty()) {
      std::fprintf(stderr, "train_strum_model: %s\n", fault.c_str());
      return false;
    }
  }
  return true;
}

// --why: fits the reasons' model on the folds and then on all, prints the figures and writes the
// model (listen/why_model.inc).
int TrainWhy(const Settings& s, double cost, const std::vector<std::string>& inputs,
             bool folds_only, const std::string& output, const std::string& command) {
  std::vector<WhyCase> cases;
  if (!ReadAll(inputs, ReadWhyEvidence, cases)) return 1;
  std::vector<const WhyCase*> all, fold[2];
  for (const WhyCase& c : cases) {
    all.push_back(&c);
    fold[(c.seed / 2) % 2].push_back(&c);
  }
  std::string problem;
  const WhyModel folds[2] = {FitWhy(fold[0], s, cost, problem), FitWhy(fold[1], s, cost, problem)};
  const WhyModel model =
      folds_only || !problem.empty() ? WhyModel{} : FitWhy(all, s, cost, problem);
  if (!problem.empty()) {
    std::fprintf(stderr, "train_strum_model: the fit failed: %s\n", problem.c_str());
    return 1;
  }
  std::string report = "  " + std::to_string(cases.size()) + " cases heard as no power chord\n" +
                       "  folds (fitted on one, measured on the other), by the reason right:\n";
  std::vector<const WhyCase*> measured;
  std::vector<tavik::listen::Why> given;
  for (int k = 0; k < 2; ++k) {
    for (const WhyCase* c : fold[1 - k]) {
      measured.push_back(c);
      given.push_back(folds[k].Of(*c));
    }
  }
  report += MeasureWhy(measured, given);
  if (folds_only) {
    // The rules' reason given where the model is unsure between it and its best (ChosenWhy).
    for (const double unsure : {0.1, 0.25, 0.5, 1.0}) {
      given.clear();
      for (int k = 0; k < 2; ++k) {
        for (const WhyCase* c : fold[1 - k]) given.push_back(folds[k].Of(*c, unsure));
      }
      report += "  the rules' reason within " + Number(unsure) + " of the best:\n" +
                MeasureWhy(measured, given);
    }
  }
  std::printf("depth %d, %d rounds, rate %g, subsample %g, numbers %g, a reason's weight %g\n%s",
              s.depth, s.trees, s.rate, s.subsample, s.colsample, cost, report.c_str());
  if (folds_only) return 0;
  given.clear();
  for (const WhyCase* c : all) given.push_back(model.Of(*c));
  const std::string fitted = MeasureWhy(all, given);
  std::printf("  fitted on all, measured on all:\n%s", fitted.c_str());
  if (output.empty()) return 0;
  const std::string about = Format(
      "// The shipped reasons' model (listen/why_model.h), written by\n"
      "//   %s\n"
      "// from the wide corpus's tuning half alone (even seeds): depth %d, %d rounds of %d trees, "
      "rate %g,\n"
      "// each tree on %g of the cases and %g of the numbers, a reason's weight %g; fitted by "
      "xgboost.\n",
      command.empty() ? "bench/train-strum-model --why" : command.c_str(), s.depth, s.trees,
      tavik::listen::kWhyClasses, s.rate, s.subsample, s.colsample, cost);
  if (!WriteModel(output, about, report + "  fitted on all, measured on all:\n" + fitted, "",
                  "kWhy", model.NodesPerTree(), model.nodes)) {
    return 1;
  }
  std::printf("wrote %s: build and measure it with bench/listen-corpus --wide\n", output.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  std::string output, command;
  bool folds_only = false, why = false;
  double reason_weight = 1;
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
    } else if (arg == "--colsample" && i + 1 < argc) {
      s.colsample = std::atof(argv[++i]);
    } else if (arg == "--bins" && i + 1 < argc) {
      s.bins = std::atoi(argv[++i]);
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
    } else if (arg == "--why") {
      why = true;
    } else if (arg == "--reason-weight" && i + 1 < argc) {
      reason_weight = std::atof(argv[++i]);
    } else if (arg == "--output" && i + 1 < argc) {
      output = argv[++i];
    } else if (arg == "--command" && i + 1 < argc) {
      command = argv[++i];
    } else if (!arg.empty() && arg[0] != '-') {
      inputs.push_back(arg);
    } else {
      std::fprintf(stderr,
                   "usage: train_strum_model [--depth D] [--trees N] [--rate R] [--odds-min T] "
                   "[--false-cost C] [--subsample F] [--colsample F] [--bins N] [--min-hessian H] "
                   "[--lambda L] [--without NAME]... "
                   "[--folds-only] [--dump FILE] [--output FILE] [--command TEXT] EVIDENCE...\n"
                   "       train_strum_model --why [--depth D] [--trees N] [--rate R] "
                   "[--subsample F] [--colsample F] [--reason-weight W] [--folds-only] "
                   "[--output FILE] [--command TEXT] WHY-EVIDENCE...\n");
      return 2;
    }
  }
  if (inputs.empty() || s.depth < 1 || s.depth > 10 || s.trees < 0 || !(s.rate > 0) ||
      !(s.subsample > 0 && s.subsample <= 1) || !(s.colsample > 0 && s.colsample <= 1) ||
      s.bins < 2 || !(s.min_hessian >= 0) || !(s.lambda >= 0) || !(reason_weight > 0)) {
    std::fprintf(stderr,
                 "train_strum_model: give the evidence files, a depth of 1 to 10, a number of "
                 "trees, a rate above 0, shares of cases and numbers above 0 up to 1, 2 bins or "
                 "more, a curvature and shrinkage of 0 or more and a reason's weight above 0\n");
    return 2;
  }
  if (why) return TrainWhy(s, reason_weight, inputs, folds_only, output, command);
  std::vector<CaseEvidence> cases;
  if (!ReadAll(inputs, ReadEvidence, cases)) return 1;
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
  std::string problem;
  const Model folds[2] = {Fit(fold[0], s, problem), Fit(fold[1], s, problem)};
  const Model model = folds_only || !problem.empty() ? Model{} : Fit(all, s, problem);
  if (!problem.empty()) {
    std::fprintf(stderr, "train_strum_model: the fit failed: %s\n", problem.c_str());
    return 1;
  }
  // Each fold's model on the cases it did not see.
  const std::vector<double> held_odds[2] = {FrontOdds(fold[1], folds[0]),
                                            FrontOdds(fold[0], folds[1])};
  for (int k = 0; k < 2; ++k) report += Measure(fold[1 - k], held_odds[k], s.odds_min);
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
      for (std::size_t i = 0; i < fold[1 - k].size(); ++i) {
        const CaseEvidence& c = *fold[1 - k][i];
        if (c.corpus != "wide") continue;
        for (const std::string& kind : c.kinds) by_kind[kind].Add(c, held_odds[k][i], s.odds_min);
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
        for (std::size_t i = 0; i < fold[1 - k].size(); ++i) {
          by_corpus[fold[1 - k][i]->corpus].Add(*fold[1 - k][i], held_odds[k][i], odds_min);
        }
      }
      for (const auto& [corpus, score] : by_corpus) {
        std::printf("  odds above %4.1f, both folds, %s: %s\n", odds_min, corpus.c_str(),
                    score.Text().c_str());
      }
    }
  }
  std::printf(
      "depth %d, %d trees, rate %g, odds above %g, subsample %g, numbers %g, bins %d, leaves' "
      "curvature %g, shrinkage %g\n%s",
      s.depth, s.trees, s.rate, s.odds_min, s.subsample, s.colsample, s.bins, s.min_hessian,
      s.lambda, report.c_str());
  if (folds_only) return 0;
  const std::string fitted = Measure(all, FrontOdds(all, model), s.odds_min);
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
  const std::string about = Format(
      "// The shipped power-chord model (listen/strum_model.h), written by\n"
      "//   %s\n"
      "// from the corpus's tuning half alone (even seeds): depth %d, %d trees, rate %g, "
      "odds above %g,\n"
      "// each tree on %g of the cases and %g of the numbers, %d bins, leaves' curvature %g, "
      "shrinkage %g;\n"
      "// fitted by xgboost. Each corpus weighs the same. Cases by corpus, and the figures "
      "by case:\n",
      command.empty() ? "bench/train-strum-model" : command.c_str(), s.depth, s.trees, s.rate,
      s.odds_min, s.subsample, s.colsample, s.bins, s.min_hessian, s.lambda);
  // The threshold chosen goes into the bias: the shipped odds are above 0 for a power chord.
  const std::string bias =
      Format("constexpr double kModelBias = %s;  // %s less the odds asked for, %g\n",
             Number(model.bias - s.odds_min).c_str(), Number(model.bias).c_str(), s.odds_min);
  if (!WriteModel(output, about, report + "  fitted on all, measured on all:\n" + fitted, bias,
                  "kModel", model.NodesPerTree(), model.nodes)) {
    return 1;
  }
  std::printf("wrote %s: build and measure it with bench/listen-corpus\n", output.c_str());
  return 0;
}
