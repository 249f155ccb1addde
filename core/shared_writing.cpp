/*
 * Writes a song's document on this thread alone or shared with a second one, which sends the later
 * sub-tracks through a SweepPipe. Web builds without threads give both functions the plain writer.
 * A failure on the second thread is held until the join and rethrown here.
 */
#include "core/shared_writing.h"

#include "core/overlapped_split.h"
#include "mml/document.h"

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)

namespace midimacro {

void writeDocumentSharing(const SplitSong& song, const WriterOptions& options, TextOut& out) {
  writeDocument(song, options, out);
}

void writeDocumentOnTwoThreads(const SplitSong& song, const WriterOptions& options, TextOut& out, SweepPipe&) {
  writeDocument(song, options, out);
}

}  // namespace midimacro

#else

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "core/released_thread.h"

namespace midimacro {
namespace {

std::size_t commandsOf(const SplitSong& song) {
  std::size_t commands = 0;
  for (const Channel& channel : song.channels) commands += channel.commands.size();
  return commands;
}

}  // namespace

void writeDocumentSharing(const SplitSong& song, const WriterOptions& options, TextOut& out) {
  // An unknown CPU count is 0 and so counts as fewer than two.
  if (commandsOf(song) < kShareWritingFrom || cpusAvailable() < 2) {
    writeDocument(song, options, out);
    return;
  }
  SweepPipe pipe;
  writeDocumentOnTwoThreads(song, options, out, pipe);
}

void writeDocumentOnTwoThreads(const SplitSong& song, const WriterOptions& options, TextOut& out, SweepPipe& pipe) {
  std::exception_ptr thrown;
  std::thread thread;
  try {
    thread = std::thread([&] {
      // An exception leaving the thread's function would end the process.
      try {
        writeLaterSubTracks(song, options, pipe);
      } catch (...) {
        thrown = std::current_exception();
        pipe.close();
      }
    });
  } catch (const std::system_error&) {
    writeDocument(song, options, out);
    return;
  }
  // If writeDocument throws, the destructor still joins the thread, which uses this call's locals
  // and arguments by reference.
  ReleasedThread<SweepPipe> later(pipe, std::move(thread));
  writeDocument(song, options, out, &pipe);
  // thrown is read without a lock, so the join must come first.
  later.join();
  if (thrown) std::rethrow_exception(thrown);
}

}  // namespace midimacro

#endif
