// A stand-in for the page output of the web server, for the tests of the
// job pages: pages built into page buffers, started, filled and sent, as a
// browser or the task files would receive them.
//
// PageOutputStandIn fills the page-output hooks (core/hooks.h) and the
// font and image hooks of the report tables (control/control_hooks.h)
// while it lives, and puts the previous ones back at its end.  A font is
// written "<font:21>" ... "</font:21>", an image "<img:name:width:height>",
// so that a page text shows where they go.  One stand-in at a time.
#pragma once

#include <string>
#include <vector>

#include "control/control_hooks.h"
#include "core/hooks.h"

namespace page_test {

class PageOutputStandIn {
 public:
  PageOutputStandIn();
  ~PageOutputStandIn();
  PageOutputStandIn(const PageOutputStandIn &) = delete;
  PageOutputStandIn &operator=(const PageOutputStandIn &) = delete;

  // Every page sent with SendCGIPage_E, in order.
  std::vector<std::string> sent;
  // The page started and not yet sent.
  std::string current;
  // Page buffers made and not yet deleted.
  long liveBuffers = 0;

 private:
  CoreHooks savedHooks_;
  ControlHooks savedControlHooks_;
  void (*savedDeleter_)(PageBuffer *);
};

}  // namespace page_test
