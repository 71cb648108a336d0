// A profile context of a page's own: a ConfigStruct, GlobalsStruct and
// ThreadStruct beside the request's, so that a profile can be read or made
// there without anything it sets reaching the request's profile.  It acts
// for the request's user.  Owned by the page that makes it, used on the
// request's thread only, and gone with it.
#pragma once

struct ConfigStruct;
struct GlobalsStruct;
struct ThreadStruct;

class ProfileContext {
 public:
  explicit ProfileContext(ThreadStruct &request);
  ~ProfileContext();
  ProfileContext(const ProfileContext &) = delete;
  ProfileContext &operator=(const ProfileContext &) = delete;
  ThreadStruct &ts() { return *ts_; }

  // The profile every other starts as: the option table, the built-in
  // defaults, then DefaultConfig.  Fails as their reading fails.
  void ReadDefaults_E();

 private:
  ConfigStruct *config_;
  GlobalsStruct *globals_;
  ThreadStruct *ts_;
};
