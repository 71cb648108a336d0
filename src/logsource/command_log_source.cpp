/*
 * Supplies log bytes from two places that are not files: the output of a shell command and the
 * process's standard input. Open_E only resets state and records a placeholder name, and the first
 * ReadRaw_E begins the stream, which for the command means starting it. Reads then pass on what
 * fread delivers until the end sets endOfData. For the command, the read that meets the end also
 * collects the exit status, so a failed command surfaces as a read error. Errors travel in the
 * thread's error flag, so it is tested after each call that may raise one.
 */
#include "logsource/command_log_source.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "core/errors.h"
#include "core/escape.h"
#include "core/language_variables.h"
#include "core/raise_with_params.h"
#include "core/thread_struct.h"
#include "language/docs.h"
#include "net/net_trace.h"

namespace {

// The dictionary text of key with PARAM1 set to value (when not null).
sstring MessageWith_E(ThreadStruct &ts, const char *key, const char *value) {
  // A null value leaves PARAM1 as it was; the two standard input texts are expanded that way.
  if (value) {
    SetLanguageModuleLocalVariable_E(ts, "PARAM1", InertText(value));
    CHECK_E(ts, sstring());
  }
  const char *expanded = ProcessDocPage_E(ts, key);
  CHECK_E(ts, sstring());
  return expanded ? sstring(expanded) : sstring();
}

}  // namespace

// --- CommandLogSource

CommandLogSource::CommandLogSource(ThreadStruct &owner, const char *commandText, bool updateRun)
    : LogSource(owner), command(commandText ? commandText : "") {
  state.updateRun = updateRun ? 1 : 0;
}

CommandLogSource::~CommandLogSource() {
  // The pipe is null once a read has met the end or Close has run, so each popen gets one pclose.
  // Otherwise this waits for the child to end.
  if (pipe) pclose(pipe);
}

void CommandLogSource::Open_E() {
  // Opening again ends a command left from an earlier pass, and the next read starts it afresh.
  if (pipe) pclose(pipe);
  pipe = nullptr;
  finished = false;
  ResetBlockReader();
  opened = true;
  sourceNames.clear();
  AddSourceNames_E();
}

unsigned long CommandLogSource::ReadRaw_E(LogSourceStreamState &record, char *buffer, unsigned long length) {
  if (!opened) {
    RAISE_INTERNAL_ERROR(ts);
    return 0;
  }
  // The pipe is null again after the end, so without this test a further read would run the
  // command a second time.
  if (finished) {
    endOfData = 1;
    return 0;
  }
  if (!pipe) {
    pipe = popen(command.c_str(), "r");
    // This catches only a failure to start the shell. A command the shell cannot find still yields
    // a pipe and shows up at the end, as exit status 127.
    if (!pipe) {
      RAISE_ERROR_PARAMS(ts, "{ERROR_EXECUTE_COMMAND}", command);
      return 0;
    }
    // The command's output is a stream of its own (also behind the
    // streams of other sources).
    record.bytesInStream = 0;
    record.newStream = 1;
    record.checkPending = 1;
  }
  size_t n = std::fread(buffer, 1, length, pipe);
  if (n < length && std::ferror(pipe)) {
    // Building the message may change errno, so it is copied first.
    const int error = errno;
    RAISE_ERROR_PARAMS(ts, "{ERROR_READ_FILE_MSG}", command, std::strerror(error));
    return 0;
  }
  // With 100 bytes left and a length of 4096, fread returns 100 and sets the end flag, so the
  // command is awaited in this call and the 100 bytes are returned with endOfData set. If exactly
  // 4096 were left, the end may show only in the next call, which returns 0.
  if (n == 0 || std::feof(pipe)) {
    endOfData = 1;
    finished = true;
    // A command that fails has not given its whole log.
    int status = pclose(pipe);
    // pclose releases the stream whatever status it returns, so the pointer is cleared before the
    // error path can leave.
    pipe = nullptr;
    sstring failure;
    if (status == -1)
      failure = "its end could not be awaited";
    else if (WIFSIGNALED(status))
      failure = "ended by signal " + UnsignedText(static_cast<unsigned long long>(WTERMSIG(status)));
    else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
      failure = "exit status " + UnsignedText(static_cast<unsigned long long>(WEXITSTATUS(status)));
    if (!failure.empty()) {
      // The bytes of this last read are not handed on: the error takes their place.
      RAISE_ERROR_PARAMS(ts, "{ERROR_LOG_SOURCE_COMMAND_FAILED}", command, failure);
      return 0;
    }
  }
  return n;
}

bool CommandLogSource::Close() {
  if (closed) return true;
  // The exit status is ignored here, because a reader that stops early has not asked for the whole
  // output.
  if (pipe) pclose(pipe);
  pipe = nullptr;
  opened = false;
  closed = 1;
  return true;
}

void CommandLogSource::AddSourceNames_E() {
  sourceNames.push_back("(data comes from command)");
}

sstring CommandLogSource::ReadingMessage_E() {
  sstring message = MessageWith_E(ts, "{MSG_READING_LOG_COMMAND}", command.c_str());
  CHECK_E(ts, sstring());
  return message;
}

sstring CommandLogSource::ProgressBarTitle_E() {
  // The progress page shows the title as HTML.
  const char *escaped = EscapeStringForHTML_E(ts, command.c_str());
  CHECK_E(ts, sstring());
  sstring title = MessageWith_E(ts, "{PROGRESS_BAR_READING_COMMAND}", escaped);
  CHECK_E(ts, sstring());
  return title;
}

// --- StdinLogSource

StdinLogSource::StdinLogSource(ThreadStruct &owner, bool updateRun) : LogSource(owner) {
  state.updateRun = updateRun ? 1 : 0;
}

void StdinLogSource::Open_E() {
  ResetBlockReader();
  // Standard input is not rewound, so a second pass goes on where the last one stopped, but as a
  // new stream.
  begun = false;
  sourceNames.clear();
  AddSourceNames_E();
}

unsigned long StdinLogSource::ReadRaw_E(LogSourceStreamState &record, char *buffer, unsigned long length) {
  if (!begun) {
    // Standard input is a stream of its own (also behind the streams of
    // other sources).
    begun = true;
    record.bytesInStream = 0;
    record.newStream = 1;
    record.checkPending = 1;
  }
  size_t n = std::fread(buffer, 1, length, stdin);
  if (n < length && std::ferror(stdin)) {
    const int error = errno;
    RAISE_ERROR_PARAMS(ts, "{ERROR_READ_FILE_MSG}", sstring("(standard input)"), std::strerror(error));
    return 0;
  }
  // A short last block is returned together with endOfData, so bytes and end can arrive in the
  // same call.
  if (n == 0 || std::feof(stdin)) endOfData = 1;
  return n;
}

bool StdinLogSource::Close() {
  closed = 1;
  return true;
}

void StdinLogSource::AddSourceNames_E() {
  sourceNames.push_back("(data comes from standard input stream)");
}

sstring StdinLogSource::ReadingMessage_E() {
  sstring message = MessageWith_E(ts, "{MSG_READING_LOG_STDIN}", nullptr);
  CHECK_E(ts, sstring());
  return message;
}

sstring StdinLogSource::ProgressBarTitle_E() {
  sstring title = MessageWith_E(ts, "{PROGRESS_BAR_READING_STDIN}", nullptr);
  CHECK_E(ts, sstring());
  return title;
}
