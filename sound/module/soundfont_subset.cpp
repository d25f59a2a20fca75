#include "sound/module/soundfont_subset.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

namespace tavik::sound {
namespace {

// Record sizes of the preset data's sub-chunks, in the order a SoundFont must have them.
constexpr std::array<std::string_view, 9> kChunks{"phdr", "pbag", "pmod", "pgen", "inst",
                                                  "ibag", "imod", "igen", "shdr"};
constexpr std::array<std::size_t, 9> kRecordSizes{38, 4, 10, 4, 22, 4, 10, 4, 46};
enum Chunk { kPhdr, kPbag, kPmod, kPgen, kInst, kIbag, kImod, kIgen, kShdr };

constexpr std::uint16_t kInstrumentGenerator = 41;
constexpr std::uint16_t kSampleGenerator = 53;

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void PutU16(std::uint8_t* p, std::size_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}
void PutU32(std::uint8_t* p, std::size_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct Table {
  const std::uint8_t* data = nullptr;
  std::size_t count = 0;  // records, the terminal one included
  std::size_t size = 0;
  const std::uint8_t* At(std::size_t i) const { return data + i * size; }
};

// Copies records into a new sub-chunk, then its terminal record.
class Writer {
 public:
  explicit Writer(std::size_t size) : size_(size) {}
  std::uint8_t* Add(const std::uint8_t* from) {
    bytes_.insert(bytes_.end(), from, from + size_);
    return bytes_.data() + bytes_.size() - size_;
  }
  std::uint8_t* AddZero() {
    bytes_.resize(bytes_.size() + size_, 0);
    return bytes_.data() + bytes_.size() - size_;
  }
  std::size_t count() const { return bytes_.size() / size_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::size_t size_;
  std::vector<std::uint8_t> bytes_;
};

// Zones of one preset or instrument: its bags, and their generators and modulators.
// `relink` renumbers the one generator that names the next level (instrument or sample); false
// when it cannot.
template <typename Relink>
bool CopyZones(const Table& bags, const Table& mods, const Table& gens, std::size_t first_bag,
               std::size_t end_bag, Writer& bag_out, Writer& mod_out, Writer& gen_out,
               std::uint16_t link_generator, Relink relink) {
  if (first_bag > end_bag || end_bag >= bags.count) return false;
  for (std::size_t bag = first_bag; bag < end_bag; ++bag) {
    const std::size_t gen_begin = U16(bags.At(bag)), gen_end = U16(bags.At(bag + 1));
    const std::size_t mod_begin = U16(bags.At(bag) + 2), mod_end = U16(bags.At(bag + 1) + 2);
    if (gen_begin > gen_end || gen_end >= gens.count || mod_begin > mod_end ||
        mod_end >= mods.count) {
      return false;
    }
    std::uint8_t* out_bag = bag_out.Add(bags.At(bag));
    PutU16(out_bag, gen_out.count());
    PutU16(out_bag + 2, mod_out.count());
    for (std::size_t g = gen_begin; g < gen_end; ++g) {
      std::uint8_t* gen = gen_out.Add(gens.At(g));
      if (U16(gen) != link_generator) continue;
      const std::optional<std::size_t> renumbered = relink(U16(gen + 2));
      if (!renumbered) return false;
      PutU16(gen + 2, *renumbered);
    }
    for (std::size_t m = mod_begin; m < mod_end; ++m) mod_out.Add(mods.At(m));
  }
  return true;
}

// Where a renumbered item came from, in the order first used.
class Renumbering {
 public:
  explicit Renumbering(std::size_t limit) : limit_(limit) {}
  std::optional<std::size_t> operator()(std::size_t old_index) {
    if (old_index >= limit_) return std::nullopt;
    const auto [it, added] = new_index_.try_emplace(old_index, order_.size());
    if (added) order_.push_back(old_index);
    return it->second;
  }
  std::optional<std::size_t> Find(std::size_t old_index) const {
    const auto found = new_index_.find(old_index);
    if (found == new_index_.end()) return std::nullopt;
    return found->second;
  }
  const std::vector<std::size_t>& order() const { return order_; }

 private:
  std::size_t limit_;
  std::map<std::size_t, std::size_t> new_index_;
  std::vector<std::size_t> order_;
};

void AppendChunk(std::vector<std::uint8_t>& out, std::string_view id,
                 const std::vector<std::uint8_t>& body) {
  out.insert(out.end(), id.begin(), id.end());
  const std::size_t at = out.size();
  out.resize(at + 4);
  PutU32(out.data() + at, body.size());
  out.insert(out.end(), body.begin(), body.end());
}

thread_local int subset_bank = -1;
thread_local int subset_program = -1;

// A file as FluidSynth reads it: the original bytes up to the preset data, then the subset's
// preset data, with the RIFF size to match. Or, without a subset, the original file.
struct ViewedFile {
  std::FILE* file = nullptr;
  std::uint64_t prefix = 0;  // bytes read from the file
  std::uint64_t size = 0;
  std::vector<std::uint8_t> riff_size;  // replaces bytes 4..7 when there is a subset
  std::vector<std::uint8_t> tail;       // follows the prefix
  std::uint64_t position = 0;
  std::uint64_t file_position = 0;
};

// The RIFF list whose 4-character type is `type`, at the top level: its offset and full size.
struct ListAt {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

std::optional<ListAt> FindList(std::FILE* file, std::uint64_t file_size, std::string_view type) {
  std::uint64_t at = 12;
  while (at + 12 <= file_size) {
    std::array<std::uint8_t, 12> header{};
    if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 ||
        std::fread(header.data(), 1, header.size(), file) != header.size()) {
      return std::nullopt;
    }
    const std::uint64_t size = 8 + static_cast<std::uint64_t>(U32(header.data() + 4));
    if (std::memcmp(header.data(), "LIST", 4) == 0 &&
        std::memcmp(header.data() + 8, type.data(), 4) == 0) {
      return ListAt{at, size};
    }
    at += size + (size & 1);
  }
  return std::nullopt;
}

void MakeSubset(ViewedFile& view, int bank, int program) {
  std::array<std::uint8_t, 12> riff{};
  if (std::fseek(view.file, 0, SEEK_SET) != 0 ||
      std::fread(riff.data(), 1, riff.size(), view.file) != riff.size() ||
      std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "sfbk", 4) != 0 ||
      U32(riff.data() + 4) + std::uint64_t{8} != view.size) {
    return;
  }
  const std::optional<ListAt> pdta = FindList(view.file, view.size, "pdta");
  // Only the usual layout, preset data last, keeps every sample where it was.
  if (!pdta || pdta->offset + pdta->size != view.size) return;
  std::vector<std::uint8_t> original(pdta->size);
  if (std::fseek(view.file, static_cast<long>(pdta->offset), SEEK_SET) != 0 ||
      std::fread(original.data(), 1, original.size(), view.file) != original.size()) {
    return;
  }
  std::optional<std::vector<std::uint8_t>> subset = PresetDataWithOnly(original, bank, program);
  if (!subset) return;
  view.prefix = pdta->offset;
  view.tail = std::move(*subset);
  view.size = view.prefix + view.tail.size();
  view.riff_size.resize(4);
  PutU32(view.riff_size.data(), view.size - 8);
}

void* OpenView(const char* filename) {
  std::FILE* file = std::fopen(filename, "rb");
  if (file == nullptr) return nullptr;
  auto view = std::make_unique<ViewedFile>();
  view->file = file;
  if (std::fseek(file, 0, SEEK_END) != 0 || std::ftell(file) < 0) {
    std::fclose(file);
    return nullptr;
  }
  view->size = static_cast<std::uint64_t>(std::ftell(file));
  view->prefix = view->size;
  if (subset_bank >= 0) MakeSubset(*view, subset_bank, subset_program);
  view->file_position = ~std::uint64_t{0};
  return view.release();
}

int ReadView(void* buffer, fluid_long_long_t count, void* handle) {
  auto& view = *static_cast<ViewedFile*>(handle);
  if (count < 0 || view.position + static_cast<std::uint64_t>(count) > view.size) {
    return FLUID_FAILED;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint64_t left = static_cast<std::uint64_t>(count);
  std::uint64_t at = view.position;
  while (left > 0) {
    if (at < view.prefix) {
      const std::uint64_t n = std::min(left, view.prefix - at);
      if (view.file_position != at && std::fseek(view.file, static_cast<long>(at), SEEK_SET) != 0) {
        return FLUID_FAILED;
      }
      if (std::fread(out, 1, n, view.file) != n) {
        view.file_position = ~std::uint64_t{0};
        return FLUID_FAILED;
      }
      view.file_position = at + n;
      // The RIFF size is the subset's.
      for (std::uint64_t i = 0; i < view.riff_size.size(); ++i) {
        if (at <= 4 + i && 4 + i < at + n) out[4 + i - at] = view.riff_size[i];
      }
      out += n;
      at += n;
      left -= n;
    } else {
      const std::uint64_t n = left;
      std::memcpy(out, view.tail.data() + (at - view.prefix), n);
      out += n;
      at += n;
      left = 0;
    }
  }
  view.position = at;
  return FLUID_OK;
}

int SeekView(void* handle, fluid_long_long_t offset, int origin) {
  auto& view = *static_cast<ViewedFile*>(handle);
  const auto base = static_cast<fluid_long_long_t>(origin == SEEK_SET   ? 0
                                                   : origin == SEEK_CUR ? view.position
                                                                        : view.size);
  const fluid_long_long_t target = base + offset;
  if (target < 0 || static_cast<std::uint64_t>(target) > view.size) return FLUID_FAILED;
  view.position = static_cast<std::uint64_t>(target);
  return FLUID_OK;
}

fluid_long_long_t TellView(void* handle) {
  return static_cast<fluid_long_long_t>(static_cast<ViewedFile*>(handle)->position);
}

int CloseView(void* handle) {
  auto* view = static_cast<ViewedFile*>(handle);
  std::fclose(view->file);
  delete view;
  return FLUID_OK;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> PresetDataWithOnly(std::span<const std::uint8_t> pdta,
                                                            int bank, int program) {
  if (pdta.size() < 12 || std::memcmp(pdta.data(), "LIST", 4) != 0 ||
      std::memcmp(pdta.data() + 8, "pdta", 4) != 0 ||
      U32(pdta.data() + 4) + std::uint64_t{8} > pdta.size()) {
    return std::nullopt;
  }
  const std::size_t end = 8 + U32(pdta.data() + 4);
  std::array<Table, 9> tables;
  std::size_t at = 12;
  for (std::size_t i = 0; i < kChunks.size(); ++i) {
    if (at + 8 > end || std::memcmp(pdta.data() + at, kChunks[i].data(), 4) != 0) {
      return std::nullopt;
    }
    const std::size_t size = U32(pdta.data() + at + 4);
    if (size > end - at - 8 || size % kRecordSizes[i] != 0 || size == 0) return std::nullopt;
    tables[i] = {pdta.data() + at + 8, size / kRecordSizes[i], kRecordSizes[i]};
    at += 8 + size;
  }

  const Table& phdr = tables[kPhdr];
  std::optional<std::size_t> wanted;
  for (std::size_t p = 0; p + 1 < phdr.count; ++p) {
    if (U16(phdr.At(p) + 20) == program && U16(phdr.At(p) + 22) == bank) {
      wanted = p;
      break;
    }
  }
  if (!wanted) return std::nullopt;

  std::array<Writer, 9> out{Writer(38), Writer(4),  Writer(10), Writer(4), Writer(22),
                            Writer(4),  Writer(10), Writer(4),  Writer(46)};
  Renumbering instruments(tables[kInst].count - 1);
  Renumbering samples(tables[kShdr].count - 1);

  std::uint8_t* preset = out[kPhdr].Add(phdr.At(*wanted));
  PutU16(preset + 24, 0);
  if (!CopyZones(tables[kPbag], tables[kPmod], tables[kPgen], U16(phdr.At(*wanted) + 24),
                 U16(phdr.At(*wanted + 1) + 24), out[kPbag], out[kPmod], out[kPgen],
                 kInstrumentGenerator, std::ref(instruments))) {
    return std::nullopt;
  }
  // Instrument zones name samples, never instruments, so the list is complete by now.
  for (std::size_t i = 0; i < instruments.order().size(); ++i) {
    const std::size_t old_index = instruments.order()[i];
    const Table& inst = tables[kInst];
    std::uint8_t* instrument = out[kInst].Add(inst.At(old_index));
    PutU16(instrument + 20, out[kIbag].count());
    if (!CopyZones(tables[kIbag], tables[kImod], tables[kIgen], U16(inst.At(old_index) + 20),
                   U16(inst.At(old_index + 1) + 20), out[kIbag], out[kImod], out[kIgen],
                   kSampleGenerator, std::ref(samples))) {
      return std::nullopt;
    }
  }
  for (const std::size_t old_index : samples.order()) {
    std::uint8_t* sample = out[kShdr].Add(tables[kShdr].At(old_index));
    // A stereo partner left out is no partner: FluidSynth plays each side on its own anyway.
    PutU16(sample + 42, samples.Find(U16(sample + 42)).value_or(0));
  }

  // Terminal records: the end of each list, pointing past the last real entry.
  std::uint8_t* eop = out[kPhdr].AddZero();
  std::memcpy(eop, "EOP", 3);
  PutU16(eop + 24, out[kPbag].count());
  std::uint8_t* pbag_end = out[kPbag].AddZero();
  PutU16(pbag_end, out[kPgen].count());
  PutU16(pbag_end + 2, out[kPmod].count());
  out[kPmod].AddZero();
  out[kPgen].AddZero();
  std::uint8_t* eoi = out[kInst].AddZero();
  std::memcpy(eoi, "EOI", 3);
  PutU16(eoi + 20, out[kIbag].count());
  std::uint8_t* ibag_end = out[kIbag].AddZero();
  PutU16(ibag_end, out[kIgen].count());
  PutU16(ibag_end + 2, out[kImod].count());
  out[kImod].AddZero();
  out[kIgen].AddZero();
  std::memcpy(out[kShdr].AddZero(), "EOS", 3);

  std::vector<std::uint8_t> body{'p', 'd', 't', 'a'};
  for (std::size_t i = 0; i < kChunks.size(); ++i) AppendChunk(body, kChunks[i], out[i].bytes());
  std::vector<std::uint8_t> list;
  AppendChunk(list, "LIST", body);
  return list;
}

void AddPresetSubsetLoader(fluid_synth_t* synth, fluid_settings_t* settings) {
  fluid_sfloader_t* loader = new_fluid_defsfloader(settings);
  if (loader == nullptr) return;
  fluid_sfloader_set_callbacks(loader, OpenView, ReadView, SeekView, TellView, CloseView);
  // Tried before the loaders the synthesizer came with.
  fluid_synth_add_sfloader(synth, loader);
}

ScopedPresetSubset::ScopedPresetSubset(int bank, int program) {
  subset_bank = bank;
  subset_program = program;
}

ScopedPresetSubset::~ScopedPresetSubset() {
  subset_bank = -1;
  subset_program = -1;
}

}  // namespace tavik::sound
