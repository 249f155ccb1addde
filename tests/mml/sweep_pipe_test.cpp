// The pipe between the thread writing a channel's later sub-tracks and the
// one writing the document: every step and every byte arrives, in order,
// however small the pipe; a side that stops never leaves the other waiting.

#include "mml/sweep_pipe.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace midimacro {
namespace {

struct Step {
  SweepKind kind;
  std::uint32_t sweeps;
  std::string text;  // of a kLines step

  friend bool operator==(const Step&, const Step&) = default;
};

std::ostream& operator<<(std::ostream& os, const Step& step) {
  return os << static_cast<int>(step.kind) << "/" << step.sweeps << "/" << step.text.size();
}

// Steps of every kind, with texts from nothing to several times a small
// pipe's ring.
std::vector<Step> someSteps() {
  std::vector<Step> steps;
  for (std::uint32_t i = 0; i < 300; ++i) {
    steps.push_back({SweepKind::kLines, 0, std::string(i % 41, static_cast<char>('a' + i % 26))});
    if (i % 7 == 0) steps.push_back({SweepKind::kSilent, i + 1, ""});
    if (i % 50 == 49) {
      steps.push_back({SweepKind::kChannelDone, 0, ""});
      steps.push_back({SweepKind::kChannelStart, 0, ""});
    }
  }
  steps.push_back({SweepKind::kLines, 0, std::string(5000, 'z')});
  return steps;
}

void writeSteps(SweepPipe& pipe, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    pipe.mark(step.kind, step.sweeps);
    pipe.text().put(step.text);
  }
  pipe.close();
}

std::vector<Step> readSteps(SweepPipe& pipe) {
  std::vector<Step> steps;
  for (Sweep sweep = pipe.next(); sweep.kind != SweepKind::kGone; sweep = pipe.next()) {
    Step step{sweep.kind, sweep.sweeps, ""};
    if (sweep.kind == SweepKind::kLines) {
      StringSink sink;
      TextOut out(sink, 16);
      pipe.putLines(out);
      (void)out.flush();
      step.text = sink.text;
    }
    steps.push_back(step);
  }
  return steps;
}

TEST(SweepPipe, CarriesEveryStepAndItsTextInOrder) {
  struct Case {
    const char* what;
    std::size_t textBytes;
    std::size_t steps;
  };
  const Case cases[] = {
      {"a pipe larger than everything", std::size_t{1} << 20, std::size_t{1} << 14},
      {"a ring shorter than most texts", 16, 64},
      {"room for one step at a time", 4096, 1},
      {"both tiny", 7, 2},
  };
  const std::vector<Step> steps = someSteps();
  for (const Case& c : cases) {
    SweepPipe pipe(c.textBytes, c.steps);
    std::thread writer([&] { writeSteps(pipe, steps); });
    const std::vector<Step> read = readSteps(pipe);
    writer.join();
    EXPECT_EQ(read, steps) << c.what;
  }
}

TEST(SweepPipe, ClosedWithNothingMarkedGivesGone) {
  SweepPipe pipe;
  pipe.close();
  EXPECT_EQ(pipe.next().kind, SweepKind::kGone);
  EXPECT_EQ(pipe.next().kind, SweepKind::kGone);
}

// The writing side goes on until its text is refused, as the document's
// writer does; it must get there whether it waits for text room or for
// step room when the reading side abandons the pipe.
TEST(SweepPipe, AbandoningLetsAWaitingWriterFinish) {
  struct Case {
    const char* what;
    std::size_t textBytes;
    std::size_t steps;
    std::size_t textPerStep;
  };
  const Case cases[] = {
      {"waiting for text room", 64, 1024, 100},
      {"waiting for step room", 1 << 20, 4, 1},
  };
  for (const Case& c : cases) {
    SweepPipe pipe(c.textBytes, c.steps);
    std::size_t marked = 0;
    std::thread writer([&] {
      const std::string text(c.textPerStep, 'x');
      while (!pipe.text().failed()) {
        pipe.mark(SweepKind::kLines);
        pipe.text().put(text);
        ++marked;
      }
      pipe.close();
    });
    const Sweep first = pipe.next();
    EXPECT_EQ(first.kind, SweepKind::kLines) << c.what;
    pipe.leave();
    writer.join();  // would hang if the writer were left waiting
    EXPECT_GT(marked, 1U) << c.what;
  }
}

}  // namespace
}  // namespace midimacro
