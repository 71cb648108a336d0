// The seams through which networking reaches later subsystems, and the
// registration of what the runtime core needs from networking.
//
// Each pointer is filled once at process start by the subsystem named
// beside it, before any second thread runs; until then the wrapper fails
// with an error naming what is not available, never with a made-up result.
#pragma once

#include "core/sstring.h"

struct ThreadStruct;
class PageBuffer;

struct NetworkingHooks {
  // Program control (src/control): DoAdvanceProgressBar_E(ts, position).
  void (*DoAdvanceProgressBar_E)(ThreadStruct &ts, double position) = nullptr;
  // Web server and CGI (src/server): appends count bytes to a page buffer.
  void (*AddToPageBuffer_E)(ThreadStruct &ts, PageBuffer *buffer, const char *text,
                            unsigned long count) = nullptr;
  // The steps before an e-mailed view is rendered (option catalogue and
  // core; RegisterNetworkingHooks fills it): PostConfigSetupGraph_E, PostConfigSetupPages_E,
  // MakeTempImagesDirectories_E, clearing GlobalsStruct::interactive, and
  // PostConfigSetupDatabase_E.
  void (*PrepareEmailedView_E)(ThreadStruct &ts) = nullptr;
  // Report pages (src/reports): makes viewName the active statistics view
  // and runs GenerateStatsPage_E with a page descriptor that limits no
  // field; in "send_view_by_email" mode that composes the message
  // (ComposeViewEmailMessage_E) and sends it (SendSMTPEmailMessage_E).
  void (*GenerateEmailedView_E)(ThreadStruct &ts, const sstring &viewName) = nullptr;
  // Administration pages (src/admin): GenerateTitleBar_E(ts, title)
  // (RegisterNetworkingHooks forwards it to the configuration's hook).
  void (*GenerateTitleBar_E)(ThreadStruct &ts, const char *title) = nullptr;
  // Configuration language (src/config): empties the configuration_mode of
  // ts.config, so that the page that follows an e-mailed view is an
  // ordinary page.
  void (*ClearConfigurationMode)(ThreadStruct &ts) = nullptr;
  // Program control (src/control): whether the run's progress page has been
  // shown (RegisterNetworkingHooks fills it).
  bool (*ProgressPageShown)(ThreadStruct &ts) = nullptr;
};

extern NetworkingHooks netHooks;

// Fills the networking entries of the core's hooks (OpenSocket_E,
// GetResponseFromServer_E and the socket helpers of the bug report), and
// the entries of netHooks that the lower subsystems answer
// (PrepareEmailedView_E, ClearConfigurationMode, ProgressPageShown,
// GenerateTitleBar_E through the configuration's hook).  Called once by main
// at start-up.
void RegisterNetworkingHooks();

// The wrappers: each fails with "<capability> is not available yet" when
// its hook is missing ("progress reporting", "writing web pages").
void AdvanceProgressBar_E(ThreadStruct &ts, double position);
void AddToPageBuffer_E(ThreadStruct &ts, PageBuffer *buffer, const char *text, unsigned long count);

// Option values of ts.config by long name.  An option that the
// configuration does not know (or before the configuration subsystem has
// registered) fails with "the option NAME is not available yet".
sstring NetOptionText_E(ThreadStruct &ts, const char *longName);
bool NetOptionBool_E(ThreadStruct &ts, const char *longName);
long NetOptionLong_E(ThreadStruct &ts, const char *longName);
