// The seams through which the runtime core reaches later subsystems.
//
// Core never includes a higher subsystem's header.  Where it must call one
// (read an option, expand a dictionary text, write a page, log a task, open
// a socket, make or delete an object it holds), it calls a function pointer
// of `hooks` that the later subsystem fills at start-up.  Until then every
// pointer is null: a wrapper below answers with its stated default, and a
// hook that is needed for a result fails with an error naming, in the
// user's words, what is not available yet (REQUIRE_HOOK), never with a
// made-up result.
//
// Registration happens once at process start, before any second thread
// runs; afterwards the table is only read.
#pragma once

#include "core/errors.h"
#include "core/sstring.h"

struct ThreadStruct;
struct GlobalsStruct;
struct ConfigStruct;
class PageBuffer;
class PISocket;
class DatabaseInfo;

struct CoreHooks {
  // --- Configuration (src/config): option values of ts.config, by long name.
  // Each returns false when the option is unknown.
  bool (*GetOptionText)(ThreadStruct &ts, const char *longName, sstring &out) = nullptr;
  bool (*GetOptionLong)(ThreadStruct &ts, const char *longName, long &out) = nullptr;
  bool (*GetOptionBool)(ThreadStruct &ts, const char *longName, bool &out) = nullptr;
  // The verbosity mask of ts.config (the letters of `verbose`).
  OutputType (*VerbosityMask)(ThreadStruct &ts) = nullptr;
  // The option all_output_to_master_config of ts.config.
  bool (*AllOutputToMasterConfig)(ThreadStruct &ts) = nullptr;
  // The run's configuration name: the copy the run driver works with
  // ("cmdlineconfig" for a command-line run), not the option's text.
  sstring (*ConfigName)(ThreadStruct &ts) = nullptr;

  // --- Message dictionary (src/language): ProcessDocPage_E(ts, text, decode).
  char *(*ProcessDocPage_E)(ThreadStruct &ts, const char *text, bool decodeEscapes) = nullptr;
  // GetLanguageModuleVariable_E: local variables first, then the language
  // module, else the name as written (core/dictionary_text.h).
  sstring (*GetLanguageModuleVariable_E)(ThreadStruct &ts, const sstring &name) = nullptr;

  // --- Derived settings (src/options), for links and temporary files.
  // The profile's statistics server directory, standardised with a trailing
  // "/" (the information directory's "WebServerRoot/" for the built-in
  // server); "" when none is set.
  sstring (*StatisticsServerDirectory)(ThreadStruct &ts) = nullptr;
  // The profile's statistics server URL, ending in "/"; "" when none is set.
  sstring (*StatisticsServerURL)(ThreadStruct &ts) = nullptr;

  // --- Program control (src/control).
  void (*LogTask_E)(ThreadStruct &ts, const sstring &event, const sstring &f1, const sstring &f2,
                    const sstring &f3, const sstring &f4, const sstring &f5, const sstring &f6) = nullptr;
  void (*WriteResultPage_E)(ThreadStruct &ts, const char *page) = nullptr;
  void (*SendActionErrorEmail_E)(ThreadStruct &ts) = nullptr;
  void (*ReportErrorWithDialog)(ThreadStruct &ts, const char *message) = nullptr;

  // --- Web server and CGI (src/server): page output and page buffers.
  void (*StartCGIPage_E)(ThreadStruct &ts) = nullptr;
  void (*AddToCGIPage_E)(ThreadStruct &ts, const char *text) = nullptr;
  void (*CloseCGIPage_E)(ThreadStruct &ts) = nullptr;
  void (*SendCGIPage_E)(ThreadStruct &ts, bool multipart) = nullptr;
  // A new empty PageBuffer of that capacity (deleted through
  // HookedDeleter<PageBuffer>); null with the error set on failure.
  PageBuffer *(*NewPageBuffer)(ThreadStruct &ts, unsigned long capacity) = nullptr;
  // The buffer's NUL-terminated text (owned by the buffer) and its title.
  const char *(*PageBufferText)(PageBuffer *buffer) = nullptr;
  sstring (*PageBufferTitle)(PageBuffer *buffer) = nullptr;
  // The submitted form variable of that name, "" when there is none.
  sstring (*GetCGIVar)(ThreadStruct &ts, const sstring &name) = nullptr;
  // text with the request's secret values (passwords in its words or
  // posted fields) written "*", for the logs.
  sstring (*WithoutRequestSecrets)(ThreadStruct &ts, const sstring &text) = nullptr;
  // Writes the hidden field with the request's anti-forgery token into the
  // page being built (the administration layer's), for forms that change
  // something.
  void (*WriteFormTokenField_E)(ThreadStruct &ts) = nullptr;

  // --- Networking (src/net), for the bug report.
  PISocket *(*OpenSocket_E)(ThreadStruct &ts, const char *host, unsigned short port, bool flag1,
                            bool flag2) = nullptr;
  bool (*SocketConnectionFailed)(PISocket *socket) = nullptr;
  void (*SocketWriteString_E)(ThreadStruct &ts, PISocket *socket, const char *text) = nullptr;
  sstring (*GetResponseFromServer_E)(ThreadStruct &ts, PISocket *socket, const char *protocol, bool flag,
                                     const char *expected) = nullptr;
  // Closes the connection and deletes the socket.
  void (*CloseAndDeleteSocket)(PISocket *socket) = nullptr;
  // The local IP number as text; "" with the error set on failure.
  sstring (*GetLocalIPNumber_E)(ThreadStruct &ts) = nullptr;

  // --- Statistics database (src/database).
  // A new DatabaseInfo whose recorded owner is globals.
  DatabaseInfo *(*NewDatabaseInfo)(GlobalsStruct &globals) = nullptr;
  // Deletes info when its recorded owner is globals; otherwise leaves it.
  void (*ReleaseDatabaseInfo)(GlobalsStruct &globals, DatabaseInfo *info) = nullptr;
};

extern CoreHooks hooks;

// Deleters of later-subsystem objects that a ThreadStruct or GlobalsStruct
// owns (PageDescriptor, PageBuffer, DBId, SuperItems, Database, ScheduledItem,
// LanguageModule, SearchEngineList, SpiderList, WormList ...).  The subsystem
// that defines T registers, best from the .cpp file of T's constructor so
// that it is linked whenever such an object can exist:
//   static const bool registered =
//       (HookedDeleter<PageDescriptor>::Delete = [](PageDescriptor *p) { delete p; }, true);
template <class T>
struct HookedDeleter {
  static inline void (*Delete)(T *object) = nullptr;
};

// Deletes object through its registered deleter and nulls the pointer.
template <class T>
void DeleteThroughHook(T *&object) {
  if (object && HookedDeleter<T>::Delete) HookedDeleter<T>::Delete(object);
  object = nullptr;
}

// Option values of ts.config with their defaults when the configuration has
// not registered (or the option is unknown): false / unchanged `out`.
bool GetOptionText(ThreadStruct &ts, const char *longName, sstring &out);
bool GetOptionLong(ThreadStruct &ts, const char *longName, long &out);
bool GetOptionBool(ThreadStruct &ts, const char *longName, bool &out);
// The option's text, or "" when it is unknown.
sstring OptionText(ThreadStruct &ts, const char *longName);
// The option's value, or defaultValue when it is unknown.
bool OptionBool(ThreadStruct &ts, const char *longName, bool defaultValue);
long OptionLong(ThreadStruct &ts, const char *longName, long defaultValue);
// The verbosity mask of ts.config; before the configuration registers, the
// mask of the built-in default "egb".
OutputType VerbosityMask(ThreadStruct &ts);
// The run's configuration name; the option config_name before registration.
sstring ConfigName(ThreadStruct &ts);
// all_output_to_master_config of ts.config; false before registration.
bool AllOutputToMasterConfig(ThreadStruct &ts);

// Raises "<capability> is not available yet" at file:line.  capability
// says, in the words of the program's user, what cannot be done until the
// subsystem that fills the seam is built ("building databases", "writing
// web pages"); never the name of a function.
void RaiseHookMissing(ThreadStruct &ts, const char *capability, const char *file, unsigned long line);

// Capabilities that many seams name.
inline constexpr char kWebPagesCapability[] = "writing web pages";
inline constexpr char kDictionaryCapability[] = "the message dictionary";

// False, with "writing web pages is not available yet", unless every seam
// of page output is filled: page buffers, starting, adding to, closing and
// sending a page, and storing the result page.
bool RequirePageOutput_E(ThreadStruct &ts);

// Fails (returns value) with "<capability> is not available yet" when seam,
// a member of any hook table, is not filled.
#define REQUIRE_SEAM(ts, seam, capability, value)               \
  do {                                                          \
    if (!(seam)) {                                              \
      RaiseHookMissing((ts), (capability), __FILE__, __LINE__); \
      return value;                                             \
    }                                                           \
  } while (0)

// The same for a member of `hooks`.
#define REQUIRE_HOOK(ts, member, capability, value) REQUIRE_SEAM(ts, hooks.member, capability, value)
#define REQUIRE_HOOK_VOID(ts, member, capability) REQUIRE_HOOK(ts, member, capability, )
