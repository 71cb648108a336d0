/*
 * Keeps the prepared texts behind one atomic pointer and writes them out on demand, log lines
 * first and then the answer file.
 */
#include "core/limit_answer.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/files.h"

void LimitAnswer::Prepare(const std::string &partial, const std::string &final, const std::string &text,
                          const std::string &taskLog, const std::string &logLines) {
  // The texts replaced are left allocated (see the header).
  texts_.store(new Texts{partial, final, text, taskLog, logLines});
}

void LimitAnswer::Write() const {
  // Loaded once, so that all five texts come from the same Prepare even if the pointer is swapped
  // meanwhile.
  const Texts *texts = texts_.load();
  if (!texts) return;
  if (!texts->taskLog.empty() && !texts->logLines.empty()) {
    // Without O_CREAT a missing log is not made; the answer is still written.
    int log = open(texts->taskLog.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (log >= 0) {
      WriteAllBytes(log, texts->logLines.data(), texts->logLines.size());
      close(log);
    }
  }
  WriteAnswerFile(texts->partial.c_str(), texts->final.c_str(), texts->text.data(), texts->text.size());
}
