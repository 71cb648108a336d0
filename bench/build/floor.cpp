// The floor of a build: the program as it ships, but every line, once read
// and cut into its fields by the same reader, goes no further.  Nothing is
// filtered, derived, decoded or stored; the run ends with no entry
// accepted.  What a build costs above this is what the road does with the
// fields (bench/build/stages).
#include <vector>

#include "app/registration.h"
#include "config/config_struct.h"
#include "control/main_body.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "logfilter/log_filter.h"
#include "logformat/log_field_info.h"
#include "options/field_roles.h"
#include "processing/log_entry.h"
#include "processing/processing_hooks.h"

namespace {

LogFilterResult CutOnly(ThreadStruct &ts, LogEntry &entry, bool parsingPass) {
  if (!parsingPass) return kReject;
  // The line field cut last: the split stores every field before it on
  // the way, as a read of it would.  Found again only when the fields
  // change.
  std::vector<LogFieldInfo *> &fields = *ts.config->logFields;
  thread_local const void *foundFor = nullptr;
  thread_local size_t foundCount = 0;
  thread_local long last = -1;
  if (foundFor != &fields || foundCount != fields.size()) {
    foundFor = &fields;
    foundCount = fields.size();
    last = -1;
    for (size_t f = 0; f < fields.size(); f++) {
      const LogFieldInfo &field = *fields[f];
      if (field.IsDerived()) continue;
      const LogFieldInfo *before = last < 0 ? nullptr : fields[static_cast<size_t>(last)];
      if (!before || field.index > before->index ||
          (field.index == before->index && field.subindex > before->subindex))
        last = static_cast<long>(f);
    }
  }
  if (last < 0) return kReject;
  entry.EnsureFieldArrays_E(ts, static_cast<long>(fields.size()) - 1);
  if (ts.errorOccurred) return kReject;
  if (!entry.FieldHoldsValue(last)) entry.TokenizeUntilField_E(ts, last);
  if (ts.errorOccurred) return kReject;
  // The date check after the pass reads the date/time as cut: no
  // normalisation.
  const long dateTime = LogFieldNum(*ts.globals, kDateTimeLogField);
  if (dateTime >= 0 && entry.FieldHoldsValue(dateTime)) entry.fieldPostProcessed[dateTime] = true;
  return kReject;
}

}  // namespace

int main(int argc, char **argv) {
  RegisterEverySubsystem();
  logProcessingHooks.Filter_E = CutOnly;
  return QuarvelMain(argc, argv);
}
