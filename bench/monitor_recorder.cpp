// Records a PulseAudio source (the null sink's monitor) to raw s16le and ties the recording
// to CLOCK_MONOTONIC, so that a sound found in it can be set against the time of a click.
//
// Counting bytes since the first read would leave the recording's start unknown by up to one
// fragment plus the server's buffering. Instead, every fragment read is stamped from the stream's
// timing info: for a record stream on a monitor, pa_stream_get_latency() is
//   source_usec + buffer_usec + transport_usec - sink_usec
// (negative when the owning sink renders ahead), so now - latency is the moment the fragment's
// first sample is played out by the sink. The stamps are written beside the recording, and a
// sound is dated from the stamps around it: the null sink's sample count runs slightly fast of
// the clock (it adds up rounded block lengths), so one start time for a whole recording would
// drift by a fraction of a millisecond a second. Between timing updates libpulse interpolates at
// the nominal rate, so updates are asked for every 20 ms rather than left to its own widening
// interval.
//
// The stream asks for no latency of its own (no PA_STREAM_ADJUST_LATENCY), so recording does not
// shorten the sink's buffer below what the program under test asked for.
//
// Usage: monitor_recorder DEVICE RATE OUT.raw REPORT [CHANNELS]
// CHANNELS is 1 (the default, the server's own mix-down) or 2 (interleaved, for loudness, which
// counts both channels); sample indexes in the stamps count frames.
// Writes "ready" to REPORT once the first stamps are taken, runs until SIGTERM or SIGINT, then
// leaves OUT.raw.stamps ("sample_index played_at_ns" a line) and OUT.raw.time
// ("rate samples stamps sink_latency_us", the latter the median of the sink's latency).
#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Recorder {
  std::string device;
  std::uint32_t rate = 48000;
  std::uint8_t channels = 1;
  std::string out_path;
  std::string report_path;

  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  std::FILE* out = nullptr;
  std::FILE* stamps = nullptr;
  std::uint64_t samples = 0;
  std::size_t stamp_count = 0;
  std::vector<std::int64_t> sink_latencies;
  bool reported_ready = false;
  bool update_pending = false;
  std::int64_t last_update_ns = 0;
  int exit_code = 0;
};

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void Fail(Recorder& r, const char* what) {
  std::fprintf(stderr, "monitor_recorder: %s: %s\n", what,
               pa_strerror(r.context ? pa_context_errno(r.context) : PA_ERR_UNKNOWN));
  r.exit_code = 1;
  pa_mainloop_quit(r.loop, 1);
}

void WriteReport(const std::string& path, const std::string& line) {
  // The reader may hold the FIFO open read-write already; O_NONBLOCK keeps a missing reader
  // from hanging the recorder.
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t written = write(fd, text.data(), text.size());
  close(fd);
}

void OnTimingUpdated(pa_stream* /*stream*/, int /*success*/, void* userdata) {
  static_cast<Recorder*>(userdata)->update_pending = false;
}

void RequestTimingUpdate(Recorder& r, std::int64_t now) {
  if (r.update_pending || now - r.last_update_ns < 20000000) return;
  if (pa_operation* op = pa_stream_update_timing_info(r.stream, OnTimingUpdated, &r)) {
    pa_operation_unref(op);
    r.update_pending = true;
    r.last_update_ns = now;
  }
}

void Stamp(Recorder& r) {
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_stream_get_latency(r.stream, &latency, &negative) != 0) return;
  const std::int64_t now = MonotonicNs();
  const std::int64_t signed_latency_ns =
      (negative ? -1 : 1) * static_cast<std::int64_t>(latency) * 1000;
  std::fprintf(r.stamps, "%llu %lld\n", static_cast<unsigned long long>(r.samples),
               static_cast<long long>(now - signed_latency_ns));
  ++r.stamp_count;
  if (const pa_timing_info* info = pa_stream_get_timing_info(r.stream)) {
    r.sink_latencies.push_back(static_cast<std::int64_t>(info->sink_usec));
  }
  RequestTimingUpdate(r, now);
  if (!r.reported_ready && r.stamp_count >= 3) {
    r.reported_ready = true;
    WriteReport(r.report_path, "ready");
  }
}

void OnRead(pa_stream* stream, size_t /*length*/, void* userdata) {
  auto& r = *static_cast<Recorder*>(userdata);
  while (pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0) {
      Fail(r, "pa_stream_peek");
      return;
    }
    if (bytes == 0) break;
    // Stamped before the drop: the read index is then this fragment's first sample.
    Stamp(r);
    if (data != nullptr) {
      std::fwrite(data, 1, bytes, r.out);
    } else {
      // A hole in the stream: silence keeps the sample count, and so the time base, right.
      const std::vector<char> zeros(bytes, 0);
      std::fwrite(zeros.data(), 1, bytes, r.out);
    }
    r.samples += bytes / (sizeof(std::int16_t) * r.channels);
    pa_stream_drop(stream);
  }
}

void OnStreamState(pa_stream* stream, void* userdata) {
  auto& r = *static_cast<Recorder*>(userdata);
  if (pa_stream_get_state(stream) == PA_STREAM_FAILED) Fail(r, "record stream");
}

void OnContextState(pa_context* context, void* userdata) {
  auto& r = *static_cast<Recorder*>(userdata);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
      const pa_sample_spec format{PA_SAMPLE_S16LE, r.rate, r.channels};
      r.stream = pa_stream_new(context, "bench monitor recorder", &format, nullptr);
      if (r.stream == nullptr) {
        Fail(r, "pa_stream_new");
        return;
      }
      pa_stream_set_read_callback(r.stream, OnRead, &r);
      pa_stream_set_state_callback(r.stream, OnStreamState, &r);
      pa_buffer_attr attr{};
      attr.maxlength = static_cast<std::uint32_t>(-1);
      attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
      // Small fragments give many stamps; they set no latency on the source.
      attr.fragsize = r.rate / 100 * sizeof(std::int16_t) * r.channels;
      const auto flags = static_cast<pa_stream_flags_t>(
          PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
      if (pa_stream_connect_record(r.stream, r.device.c_str(), &attr, flags) < 0) {
        Fail(r, "pa_stream_connect_record");
      }
      break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      Fail(r, "connection to the sound server");
      break;
    default:
      break;
  }
}

void OnSignal(pa_mainloop_api* /*api*/, pa_signal_event* /*event*/, int /*signal*/,
              void* userdata) {
  auto& r = *static_cast<Recorder*>(userdata);
  pa_mainloop_quit(r.loop, 0);
}

std::int64_t Median(std::vector<std::int64_t> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                   values.end());
  return values[values.size() / 2];
}

bool WriteTimeFile(const Recorder& r) {
  if (r.stamp_count == 0) return false;
  std::FILE* file = std::fopen((r.out_path + ".time").c_str(), "w");
  if (file == nullptr) return false;
  std::fprintf(file, "%u %llu %zu %lld\n", r.rate, static_cast<unsigned long long>(r.samples),
               r.stamp_count, static_cast<long long>(Median(r.sink_latencies)));
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s DEVICE RATE OUT.raw REPORT [CHANNELS]\n", argv[0]);
    return 2;
  }
  Recorder r;
  r.device = argv[1];
  r.rate = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  r.out_path = argv[3];
  r.report_path = argv[4];
  if (argc == 6) r.channels = std::strtoul(argv[5], nullptr, 10) == 2 ? 2 : 1;
  r.out = std::fopen(r.out_path.c_str(), "wb");
  r.stamps = std::fopen((r.out_path + ".stamps").c_str(), "w");
  if (r.out == nullptr || r.stamps == nullptr || r.rate == 0) {
    std::perror("monitor_recorder");
    return 1;
  }

  r.loop = pa_mainloop_new();
  pa_mainloop_api* api = pa_mainloop_get_api(r.loop);
  pa_signal_init(api);
  pa_signal_new(SIGTERM, OnSignal, &r);
  pa_signal_new(SIGINT, OnSignal, &r);
  r.context = pa_context_new(api, "bench monitor recorder");
  pa_context_set_state_callback(r.context, OnContextState, &r);
  if (pa_context_connect(r.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    Fail(r, "pa_context_connect");
  } else {
    int ignored = 0;
    pa_mainloop_run(r.loop, &ignored);
  }

  // Ending the connection here is no failure: its callbacks go first.
  pa_context_set_state_callback(r.context, nullptr, nullptr);
  if (r.stream != nullptr) {
    pa_stream_set_state_callback(r.stream, nullptr, nullptr);
    pa_stream_set_read_callback(r.stream, nullptr, nullptr);
    pa_stream_disconnect(r.stream);
    pa_stream_unref(r.stream);
  }
  pa_context_disconnect(r.context);
  pa_context_unref(r.context);
  pa_signal_done();
  pa_mainloop_free(r.loop);
  std::fclose(r.out);
  std::fclose(r.stamps);
  if (r.exit_code == 0 && !WriteTimeFile(r)) {
    std::fprintf(stderr, "monitor_recorder: no time stamp could be taken\n");
    return 1;
  }
  return r.exit_code;
}
