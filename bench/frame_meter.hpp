// Frame counting shared by the two floors and the game's frame counter, so that all three are
// timed the same way: a frame is the time between two loop tops (draw, swap, poll), after a
// warm-up that keeps shader compilation and first uploads out of the figures.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/resource.h>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define COILRUN_CALLGRIND_START() CALLGRIND_START_INSTRUMENTATION
#define COILRUN_CALLGRIND_STOP() CALLGRIND_STOP_INSTRUMENTATION
#else
#define COILRUN_CALLGRIND_START() ((void)0)
#define COILRUN_CALLGRIND_STOP() ((void)0)
#endif

namespace bench {

struct MeterOptions {
  double seconds = 3.0;          // timed run: length of the measured part
  double warmupSeconds = 0.5;    // timed run: frames dropped first
  int64_t frames = 0;            // > 0: counted run of exactly this many measured frames
  int64_t warmupFrames = 5;      // counted run: frames dropped first
  int64_t launchRealtimeNs = 0;  // CLOCK_REALTIME at launch (the caller's `date +%s%N`), or 0
  int segments = 3;              // meshes of the snake (the scene floor and the game counter)
};

// CPU time of the whole process so far, every thread's, user and system.
inline int64_t ProcessCpuNs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ns = [](const timeval& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_usec * 1000; };
  return ns(usage.ru_utime) + ns(usage.ru_stime);
}

inline int64_t RealtimeNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

[[noreturn]] inline void Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--seconds S] [--warmup S] [--frames N] [--warmup-frames N]\n"
               "          [--t0-ns REALTIME_NS] [--segments K]\n"
               "  A timed run (default 3 s after 0.5 s) prints frames per second and the median\n"
               "  frame time; --frames N counts exactly N frames instead, with callgrind's\n"
               "  instrumentation on for them alone (run under --instr-atstart=no).\n",
               program);
  std::exit(2);
}

inline MeterOptions ParseMeterOptions(int argc, char** argv, int maxSegments) {
  MeterOptions options;
  for (int i = 1; i < argc; ++i) {
    const char* flag = argv[i];
    if (i + 1 >= argc) Usage(argv[0]);
    const char* value = argv[++i];
    char* end = nullptr;
    if (std::strcmp(flag, "--seconds") == 0) {
      options.seconds = std::strtod(value, &end);
    } else if (std::strcmp(flag, "--warmup") == 0) {
      options.warmupSeconds = std::strtod(value, &end);
    } else if (std::strcmp(flag, "--frames") == 0) {
      options.frames = std::strtoll(value, &end, 10);
    } else if (std::strcmp(flag, "--warmup-frames") == 0) {
      options.warmupFrames = std::strtoll(value, &end, 10);
    } else if (std::strcmp(flag, "--t0-ns") == 0) {
      options.launchRealtimeNs = std::strtoll(value, &end, 10);
    } else if (std::strcmp(flag, "--segments") == 0) {
      options.segments = static_cast<int>(std::strtol(value, &end, 10));
    } else {
      Usage(argv[0]);
    }
    if (end == value || *end != '\0') Usage(argv[0]);
  }
  const bool sane = options.seconds > 0.0 && options.warmupSeconds >= 0.0 && options.frames >= 0 &&
                    options.warmupFrames >= 0 && options.segments >= 3 &&
                    options.segments <= maxSegments;
  if (!sane) Usage(argv[0]);
  return options;
}

class FrameMeter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FrameMeter(const MeterOptions& options) : options_(options) {
    // Enough for minutes of the fastest floor; recording never allocates.
    frameNs_.reserve(options.frames > 0 ? static_cast<size_t>(options.frames) : size_t{1} << 20);
    movingNs_.reserve(frameNs_.capacity());
  }

  bool Counted() const { return options_.frames > 0; }

  // The frame being drawn showed nothing new (the game kept the last one): its time is left out
  // of the median of moving frames.
  void MarkStill() { stillPending_ = true; }

  // Starts the warm-up; ticks before this only watch for the first frame.
  void Begin() {
    began_ = true;
    warmupStart_ = Clock::now();
  }

  // Called at the top of every loop iteration, after the previous swap. False: the run is over
  // and the caller stops drawing.
  bool Tick() {
    const Clock::time_point now = Clock::now();
    const bool still = stillPending_;
    stillPending_ = false;
    if (++ticks_ == 2) firstFrameRealtimeNs_ = RealtimeNs();
    if (ticks_ <= kFirstFrames + 1) {
      const int64_t cpu = ProcessCpuNs();
      if (ticks_ > 1) {
        const auto i = static_cast<size_t>(ticks_ - 2);
        firstFramesNs_[i] =
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastTick_).count();
        firstFramesCpuNs_[i] = cpu - lastTickCpuNs_;
      }
      lastTick_ = now;
      lastTickCpuNs_ = cpu;
    }
    if (!began_) return true;
    if (!measuring_) {
      if (!WarmupOver(now)) return true;
      measuring_ = true;
      measureStart_ = previous_ = now;
      measureStartCpuNs_ = ProcessCpuNs();
      if (Counted()) COILRUN_CALLGRIND_START();
      return true;
    }
    const int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - previous_).count();
    if (frameNs_.size() < frameNs_.capacity()) frameNs_.push_back(ns);
    if (still) {
      ++stillFrames_;
    } else if (movingNs_.size() < movingNs_.capacity()) {
      movingNs_.push_back(ns);
    }
    previous_ = now;
    ++frames_;
    if (Counted() ? frames_ >= options_.frames : Seconds(now - measureStart_) >= options_.seconds) {
      COILRUN_CALLGRIND_STOP();
      measureEnd_ = now;
      measureEndCpuNs_ = ProcessCpuNs();
      return false;
    }
    return true;
  }

  // One line of key=value pairs, the form scripts/measure.sh reads.
  void Print(const char* program, int segments, int samples) {
    // A window closed early ends the run at the last frame counted.
    const Clock::time_point end = measureEnd_ == Clock::time_point{} ? previous_ : measureEnd_;
    const double seconds = Seconds(end - measureStart_);
    auto median = [](std::vector<int64_t>& ns) {
      std::sort(ns.begin(), ns.end());
      return ns.empty() ? 0.0 : static_cast<double>(ns[ns.size() / 2]) / 1e6;
    };
    const double medianMs = median(frameNs_);
    const double movingMedianMs = median(movingNs_);
    double firstFrameMs = -1.0;
    if (options_.launchRealtimeNs > 0 && firstFrameRealtimeNs_ > 0) {
      firstFrameMs = static_cast<double>(firstFrameRealtimeNs_ - options_.launchRealtimeNs) / 1e6;
    }
    const int64_t endCpuNs = measureEndCpuNs_ > 0 ? measureEndCpuNs_ : ProcessCpuNs();
    const double cpuPerFrameMs = frames_ > 0 ? static_cast<double>(endCpuNs - measureStartCpuNs_) /
                                                   1e6 / static_cast<double>(frames_)
                                             : 0.0;
    auto ms = [](const std::array<int64_t, kFirstFrames>& ns, int i) {
      return static_cast<double>(ns[static_cast<size_t>(i)]) / 1e6;
    };
    std::printf(
        "program=%s segments=%d samples=%d frames=%lld seconds=%.3f fps=%.2f median_ms=%.3f "
        "first_frame_ms=%.1f still_frames=%lld moving_median_ms=%.3f "
        "first_loop_frames_ms=%.2f,%.2f,%.2f "
        "first_loop_frames_cpu_ms=%.2f,%.2f,%.2f cpu_per_frame_ms=%.3f\n",
        program, segments, samples, static_cast<long long>(frames_), seconds,
        seconds > 0.0 ? static_cast<double>(frames_) / seconds : 0.0, medianMs, firstFrameMs,
        static_cast<long long>(stillFrames_), movingMedianMs, ms(firstFramesNs_, 0),
        ms(firstFramesNs_, 1), ms(firstFramesNs_, 2), ms(firstFramesCpuNs_, 0),
        ms(firstFramesCpuNs_, 1), ms(firstFramesCpuNs_, 2), cpuPerFrameMs);
    std::fflush(stdout);
  }

 private:
  static double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

  bool WarmupOver(Clock::time_point now) {
    ++warmupTicks_;
    if (Counted()) return warmupTicks_ > options_.warmupFrames;
    return Seconds(now - warmupStart_) >= options_.warmupSeconds;
  }

  // The loop's first frames, each from its loop top to the next: the first one pays for whatever
  // start-up left to the loop.
  static constexpr int kFirstFrames = 3;

  MeterOptions options_;
  bool began_ = false;
  bool measuring_ = false;
  int64_t ticks_ = 0;
  int64_t warmupTicks_ = 0;
  int64_t frames_ = 0;
  int64_t stillFrames_ = 0;
  bool stillPending_ = false;
  int64_t firstFrameRealtimeNs_ = 0;
  std::array<int64_t, kFirstFrames> firstFramesNs_{};
  std::array<int64_t, kFirstFrames> firstFramesCpuNs_{};  // the process's CPU time in each
  Clock::time_point lastTick_{};
  int64_t lastTickCpuNs_ = 0;
  int64_t measureStartCpuNs_ = 0;
  int64_t measureEndCpuNs_ = 0;
  Clock::time_point warmupStart_{};
  Clock::time_point measureStart_{};
  Clock::time_point previous_{};
  Clock::time_point measureEnd_{};
  std::vector<int64_t> frameNs_;
  std::vector<int64_t> movingNs_;  // frames not marked still
};

}  // namespace bench
