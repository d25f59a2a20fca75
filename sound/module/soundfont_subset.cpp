/*
 * Makes FluidSynth load a SoundFont as if it held a single preset, which spares it the records of
 * the others. The loader added to the synthesizer reads through callbacks; when a file is opened
 * while a ScopedPresetSubset exists on the same thread, its preset data is rebuilt in memory with
 * just the wanted preset and the instruments and samples it reaches. Reads then come from the file
 * up to the preset data and from memory after it. The choice travels in thread-local variables
 * because the open callback is given only a file name. If the file's layout is unusual or the
 * preset is not found, the whole file is served unchanged.
 */
#include "sound/module/soundfont_subset.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "sound/module/soundfont_layout.h"

namespace tavik::sound {
namespace {

using namespace sf2;  // NOLINT(google-build-using-namespace): the file's own vocabulary

// A view into the caller's preset data, which must outlive it. At() checks no bounds; its callers
// compare with `count` first.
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
  // The returned pointer is for patching the new record and holds only until the next Add or
  // AddZero on this Writer, which may move the bytes.
  std::uint8_t* Add(const std::uint8_t* from) {
    bytes_.insert(bytes_.end(), from, from + size_);
    return bytes_.data() + bytes_.size() - size_;
  }
  std::uint8_t* AddZero() {
    bytes_.resize(bytes_.size() + size_, 0);
    return bytes_.data() + bytes_.size() - size_;
  }
  // Also the index the next record will get, which is how new bag, generator and modulator indexes
  // are found.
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
               std::uint16_t link_operator, Relink relink) {
  // end_bag itself must be a record, since the last zone's end is read from the bag after it. With
  // 5 bags, terminal included, it can be 4 at most.
  if (first_bag > end_bag || end_bag >= bags.count) return false;
  for (std::size_t bag = first_bag; bag < end_bag; ++bag) {
    // A zone stores only where its entries start; they end where the next bag's start. Starts of
    // 10 and 14 mean generators 10 to 13.
    const std::size_t gen_begin = ReadU16(bags.At(bag) + Bag::kFirstGenerator);
    const std::size_t gen_end = ReadU16(bags.At(bag + 1) + Bag::kFirstGenerator);
    const std::size_t mod_begin = ReadU16(bags.At(bag) + Bag::kFirstModulator);
    const std::size_t mod_end = ReadU16(bags.At(bag + 1) + Bag::kFirstModulator);
    // An end may equal the terminal record's index but not pass it, so each entry copied below is
    // a real one.
    if (gen_begin > gen_end || gen_end >= gens.count || mod_begin > mod_end ||
        mod_end >= mods.count) {
      return false;
    }
    // The bag is given its new start indexes before its entries are added, while the counts still
    // point at the first of them. If 6 generators are already written, a bag that started at 10
    // now starts at 6.
    std::uint8_t* out_bag = bag_out.Add(bags.At(bag));
    WriteU16(out_bag + Bag::kFirstGenerator, gen_out.count());
    WriteU16(out_bag + Bag::kFirstModulator, mod_out.count());
    for (std::size_t g = gen_begin; g < gen_end; ++g) {
      std::uint8_t* gen = gen_out.Add(gens.At(g));
      // Other generators keep their amounts: they hold settings, not indexes into a table that is
      // being renumbered.
      if (ReadU16(gen + Generator::kOperator) != link_operator) continue;
      const std::optional<std::size_t> renumbered = relink(ReadU16(gen + Generator::kAmount));
      // Leaves the writers partly filled, so the caller has to drop them on false.
      if (!renumbered) return false;
      WriteU16(gen + Generator::kAmount, *renumbered);
    }
    for (std::size_t m = mod_begin; m < mod_end; ++m) mod_out.Add(mods.At(m));
  }
  return true;
}

// Where a renumbered item came from, in the order first used.
class Renumbering {
 public:
  explicit Renumbering(std::size_t limit) : limit_(limit) {}
  // Gives an item the next free number on first use and the same one afterwards: 7, 3, 7 yields 0,
  // 1, 0, with order() being 7, 3. An index at or past the limit has no number.
  std::optional<std::size_t> operator()(std::size_t old_index) {
    if (old_index >= limit_) return std::nullopt;
    const auto [it, added] = new_index_.try_emplace(old_index, order_.size());
    if (added) order_.push_back(old_index);
    return it->second;
  }
  // Looks up without adding, so it can be used while order() is being walked.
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

// Writes no pad byte, so the body must have an even size. It does here: the record sizes are all
// even, and so are the headers and the list type.
void AppendChunk(std::vector<std::uint8_t>& out, std::string_view id,
                 const std::vector<std::uint8_t>& body) {
  const std::size_t at = out.size();
  out.resize(at + ChunkHeader::kSize);
  std::memcpy(out.data() + at + ChunkHeader::kId, id.data(), 4);
  WriteU32(out.data() + at + ChunkHeader::kBodySize, body.size());
  out.insert(out.end(), body.begin(), body.end());
}

// A negative bank means no subset is wanted.
thread_local int subset_bank = -1;
thread_local int subset_program = -1;

// A file as FluidSynth reads it: the original bytes up to the preset data, then the subset's
// preset data, with the RIFF size to match. Or, without a subset, the original file.
struct ViewedFile {
  std::FILE* file = nullptr;
  // Without a subset it equals `size`, and `tail` is not reached.
  std::uint64_t prefix = 0;  // bytes read from the file
  std::uint64_t size = 0;
  std::vector<std::uint8_t> riff_size;  // replaces bytes 4..7 when there is a subset
  std::vector<std::uint8_t> tail;       // follows the prefix
  // Where FluidSynth believes it is in the view; `file_position` is where the C stream stands, so
  // that reads in sequence need no seek. All bits set means unknown.
  std::uint64_t position = 0;
  std::uint64_t file_position = 0;
};

// Changes the view only once the subset is complete. Each earlier return leaves it serving the
// whole file.
void MakeSubset(ViewedFile& view, int bank, int program) {
  std::array<std::uint8_t, ListHeader::kSize> riff{};
  // The RIFF size plus its 8-byte header must be exactly the file's size: 992 for a file of 1000
  // bytes. Anything else is left whole.
  if (std::fseek(view.file, 0, SEEK_SET) != 0 ||
      std::fread(riff.data(), 1, riff.size(), view.file) != riff.size() ||
      std::memcmp(riff.data() + ChunkHeader::kId, "RIFF", 4) != 0 ||
      std::memcmp(riff.data() + ListHeader::kType, "sfbk", 4) != 0 ||
      ReadU32(riff.data() + ChunkHeader::kBodySize) + std::uint64_t{ChunkHeader::kSize} !=
          view.size) {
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
  // The new size counts from where the old preset data began. With that at 900000 and a subset of
  // 2000 bytes, the view has 902000 bytes and the RIFF size becomes 901992.
  view.prefix = pdta->offset;
  view.tail = std::move(*subset);
  view.size = view.prefix + view.tail.size();
  view.riff_size.resize(4);
  WriteU32(view.riff_size.data(), view.size - ChunkHeader::kSize);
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
  // Starts as a view of the whole file; MakeSubset shortens the prefix if it succeeds.
  view->prefix = view->size;
  if (subset_bank >= 0) MakeSubset(*view, subset_bank, subset_program);
  // Measuring the size and building the subset have moved the stream, so the first read must seek.
  view->file_position = ~std::uint64_t{0};
  // FluidSynth holds the view as a plain handle from here until CloseView deletes it.
  return view.release();
}

int ReadView(void* buffer, fluid_long_long_t count, void* handle) {
  auto& view = *static_cast<ViewedFile*>(handle);
  // All or nothing: a read that would pass the end fails and leaves the position alone.
  if (count < 0 || view.position + static_cast<std::uint64_t>(count) > view.size) {
    return FLUID_FAILED;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint64_t left = static_cast<std::uint64_t>(count);
  std::uint64_t at = view.position;
  while (left > 0) {
    // One read may span both parts. With a prefix of 100, 30 bytes from position 90 are 10 from
    // the file and then 20 from the tail.
    if (at < view.prefix) {
      const std::uint64_t n = std::min(left, view.prefix - at);
      if (view.file_position != at && std::fseek(view.file, static_cast<long>(at), SEEK_SET) != 0) {
        return FLUID_FAILED;
      }
      if (std::fread(out, 1, n, view.file) != n) {
        // After a short read the stream's place is uncertain, so the next read has to seek.
        view.file_position = ~std::uint64_t{0};
        return FLUID_FAILED;
      }
      view.file_position = at + n;
      // The RIFF size is the subset's.
      constexpr std::uint64_t kRiffSizeAt = ChunkHeader::kBodySize;
      // Patched byte by byte because a read may cover just part of the field. Reading 4 bytes at 6
      // replaces the first two with riff_size[2] and riff_size[3]. Without a subset riff_size is
      // empty and nothing changes.
      for (std::uint64_t i = 0; i < view.riff_size.size(); ++i) {
        if (at <= kRiffSizeAt + i && kRiffSizeAt + i < at + n) {
          out[kRiffSizeAt + i - at] = view.riff_size[i];
        }
      }
      out += n;
      at += n;
      left -= n;
    } else {
      // The check at the top ensures that what is left fits in the tail.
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

// Moves only the view's position; the stream follows at the next read from the prefix. The end
// itself is a valid target, so SEEK_END with 0 followed by TellView gives the view's size, not the
// file's.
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

// Works in three steps: locate the nine tables, copy from the preset down through instruments to
// samples while renumbering, then close each table with its terminal record. Any inconsistency on
// the way gives nullopt rather than a partial list.
std::optional<std::vector<std::uint8_t>> PresetDataWithOnly(std::span<const std::uint8_t> pdta,
                                                            int bank, int program) {
  if (pdta.size() < ListHeader::kSize ||
      std::memcmp(pdta.data() + ChunkHeader::kId, "LIST", 4) != 0 ||
      std::memcmp(pdta.data() + ListHeader::kType, "pdta", 4) != 0 ||
      ReadU32(pdta.data() + ChunkHeader::kBodySize) + std::uint64_t{ChunkHeader::kSize} >
          pdta.size()) {
    return std::nullopt;
  }
  const std::size_t end = ChunkHeader::kSize + ReadU32(pdta.data() + ChunkHeader::kBodySize);
  std::array<Table, kPresetDataChunks.size()> tables;
  std::size_t at = ListHeader::kSize;
  for (std::size_t i = 0; i < kPresetDataChunks.size(); ++i) {
    const SubChunk& chunk = kPresetDataChunks[i];
    // The sub-chunks must stand in exactly the expected order, so that tables[i] can be indexed by
    // PresetDataChunk.
    if (at + ChunkHeader::kSize > end ||
        std::memcmp(pdta.data() + at + ChunkHeader::kId, chunk.id.data(), 4) != 0) {
      return std::nullopt;
    }
    const std::size_t size = ReadU32(pdta.data() + at + ChunkHeader::kBodySize);
    // The room left is found by subtracting, which cannot go below zero after the check above.
    // Refusing empty chunks guarantees each table a record, so the `count - 1` further down cannot
    // wrap.
    if (size > end - at - ChunkHeader::kSize || size % chunk.record_size != 0 || size == 0) {
      return std::nullopt;
    }
    tables[i] = {pdta.data() + at + ChunkHeader::kSize, size / chunk.record_size,
                 chunk.record_size};
    at += ChunkHeader::kSize + size;
  }

  const Table& phdr = tables[kPhdr];
  std::optional<std::size_t> wanted;
  // Stops before the terminal record, which is no preset; this also means that the record after
  // the chosen one exists. The first match wins.
  for (std::size_t p = 0; p + 1 < phdr.count; ++p) {
    if (ReadU16(phdr.At(p) + PresetHeader::kProgram) == program &&
        ReadU16(phdr.At(p) + PresetHeader::kBank) == bank) {
      wanted = p;
      break;
    }
  }
  if (!wanted) return std::nullopt;

  std::array<Writer, kPresetDataChunks.size()> out{
      Writer(kPresetDataChunks[kPhdr].record_size), Writer(kPresetDataChunks[kPbag].record_size),
      Writer(kPresetDataChunks[kPmod].record_size), Writer(kPresetDataChunks[kPgen].record_size),
      Writer(kPresetDataChunks[kInst].record_size), Writer(kPresetDataChunks[kIbag].record_size),
      Writer(kPresetDataChunks[kImod].record_size), Writer(kPresetDataChunks[kIgen].record_size),
      Writer(kPresetDataChunks[kShdr].record_size)};
  // The limit leaves out the terminal record, so a generator naming it is refused and `old_index +
  // 1` is still a record below.
  Renumbering instruments(tables[kInst].count - 1);
  Renumbering samples(tables[kShdr].count - 1);

  std::uint8_t* preset = out[kPhdr].Add(phdr.At(*wanted));
  // The only preset's zones open the new bag table.
  WriteU16(preset + PresetHeader::kFirstBag, 0);
  // std::ref makes CopyZones fill this very object; a copy would take the numbering with it, and
  // the loop below would find no instruments.
  if (!CopyZones(tables[kPbag], tables[kPmod], tables[kPgen],
                 ReadU16(phdr.At(*wanted) + PresetHeader::kFirstBag),
                 ReadU16(phdr.At(*wanted + 1) + PresetHeader::kFirstBag), out[kPbag], out[kPmod],
                 out[kPgen], kInstrumentOperator, std::ref(instruments))) {
    return std::nullopt;
  }
  // Instrument zones name samples, never instruments, so the list is complete by now.
  for (std::size_t i = 0; i < instruments.order().size(); ++i) {
    const std::size_t old_index = instruments.order()[i];
    const Table& inst = tables[kInst];
    std::uint8_t* instrument = out[kInst].Add(inst.At(old_index));
    WriteU16(instrument + InstrumentHeader::kFirstBag, out[kIbag].count());
    if (!CopyZones(tables[kIbag], tables[kImod], tables[kIgen],
                   ReadU16(inst.At(old_index) + InstrumentHeader::kFirstBag),
                   ReadU16(inst.At(old_index + 1) + InstrumentHeader::kFirstBag), out[kIbag],
                   out[kImod], out[kIgen], kSampleIdOperator, std::ref(samples))) {
      return std::nullopt;
    }
  }
  // Same order rule as for instruments. The rest of the header stays as it was, because the sample
  // data in the prefix has not moved.
  for (const std::size_t old_index : samples.order()) {
    std::uint8_t* sample = out[kShdr].Add(tables[kShdr].At(old_index));
    // A stereo partner left out is no partner: FluidSynth plays each side on its own anyway.
    std::uint8_t* link = sample + SampleHeader::kLinkedSample;
    // If samples 12 and 5 became 0 and 1, a link from 12 to 5 is rewritten as 1.
    WriteU16(link, samples.Find(ReadU16(link)).value_or(0));
  }

  // Terminal records: the end of each list, pointing past the last real entry.
  std::uint8_t* eop = out[kPhdr].AddZero();
  std::copy_n("EOP", 3, eop + PresetHeader::kName);
  // Each count must be taken before that table's own terminal record is added. With 3 bags copied
  // this writes 3, the index the terminal bag is about to get.
  WriteU16(eop + PresetHeader::kFirstBag, out[kPbag].count());
  std::uint8_t* pbag_end = out[kPbag].AddZero();
  WriteU16(pbag_end + Bag::kFirstGenerator, out[kPgen].count());
  WriteU16(pbag_end + Bag::kFirstModulator, out[kPmod].count());
  out[kPmod].AddZero();
  out[kPgen].AddZero();
  std::uint8_t* eoi = out[kInst].AddZero();
  std::copy_n("EOI", 3, eoi + InstrumentHeader::kName);
  WriteU16(eoi + InstrumentHeader::kFirstBag, out[kIbag].count());
  std::uint8_t* ibag_end = out[kIbag].AddZero();
  WriteU16(ibag_end + Bag::kFirstGenerator, out[kIgen].count());
  WriteU16(ibag_end + Bag::kFirstModulator, out[kImod].count());
  out[kImod].AddZero();
  out[kIgen].AddZero();
  std::copy_n("EOS", 3, out[kShdr].AddZero() + SampleHeader::kName);

  // The list's type comes first in its body, so the sub-chunks follow it directly.
  std::vector<std::uint8_t> body{'p', 'd', 't', 'a'};
  for (std::size_t i = 0; i < kPresetDataChunks.size(); ++i) {
    AppendChunk(body, kPresetDataChunks[i].id, out[i].bytes());
  }
  std::vector<std::uint8_t> list;
  AppendChunk(list, "LIST", body);
  return list;
}

void AddPresetSubsetLoader(fluid_synth_t* synth, fluid_settings_t* settings) {
  // FluidSynth's default loader with only its file access replaced; parsing and playing stay its
  // own.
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

// Clears the choice instead of restoring an earlier one, so scopes are not to be nested. A file
// opened inside the scope keeps its subset afterwards.
ScopedPresetSubset::~ScopedPresetSubset() {
  subset_bank = -1;
  subset_program = -1;
}

}  // namespace tavik::sound

namespace tavik::sound::sf2 {

std::optional<ListAt> FindList(std::FILE* file, std::uint64_t file_size, std::string_view type) {
  // Starts behind the RIFF header and its type, which the caller has checked.
  std::uint64_t at = ListHeader::kSize;
  while (at + ListHeader::kSize <= file_size) {
    std::array<std::uint8_t, ListHeader::kSize> header{};
    if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 ||
        std::fread(header.data(), 1, header.size(), file) != header.size()) {
      return std::nullopt;
    }
    // Added up in 64 bits, so a body size near 4 GB does not wrap. A body of 5 bytes gives 13, and
    // the next chunk starts 14 further on.
    const std::uint64_t size =
        ChunkHeader::kSize +
        static_cast<std::uint64_t>(ReadU32(header.data() + ChunkHeader::kBodySize));
    if (std::memcmp(header.data() + ChunkHeader::kId, "LIST", 4) == 0 &&
        std::memcmp(header.data() + ListHeader::kType, type.data(), 4) == 0) {
      return ListAt{at, size};
    }
    // Chunks are padded to an even size.
    at += size + (size & 1);
  }
  return std::nullopt;
}

// `list` begins with the LIST header itself, and the result counts from there. No padding is
// skipped, as preset data records have even sizes.
std::optional<std::size_t> FindSubChunk(std::span<const std::uint8_t> list, std::string_view id) {
  std::size_t at = ListHeader::kSize;
  while (at + ChunkHeader::kSize <= list.size()) {
    if (std::memcmp(list.data() + at + ChunkHeader::kId, id.data(), 4) == 0) return at;
    at += ChunkHeader::kSize + ReadU32(list.data() + at + ChunkHeader::kBodySize);
  }
  return std::nullopt;
}

}  // namespace tavik::sound::sf2
