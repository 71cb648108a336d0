/*
 * Copies two literal tables into the maps that answer the lookups: interview name to ordered page
 * names, and page name to the function that draws the page. InitInterviews fills both and then
 * sets the flag that makes later calls return at once, while InterviewPageList reads the first map
 * alone. Only the spelling of a page name ties the maps together and nothing here compares them,
 * so a page added to a list needs a handler row of the same name.
 */
#include "interview/interview_definitions.h"

#include <initializer_list>

#include "interview/admin_pages.h"
#include "interview/interview_pages.h"
#include "interview/profile_list_pages.h"
#include "interview/profile_creation_pages.h"

std::map<sstring, std::vector<sstring>> interviews;
std::map<sstring, InterviewPageFunction> interview_page_functions;
bool interviewsInitialized = false;

void InitInterviews(GlobalsStruct &) {
  if (interviewsInitialized) return;
  const struct {
    const char *name;
    // An initializer_list refers to its elements without owning them. They last as long as this
    // local table, so the names are copied into vectors before the function returns.
    std::initializer_list<const char *> pages;
  } lists[] = {
      {"createconfig", {"start", "lp", "lff", "structure", "configname", "done"}},
      {"quickstart", {"start", "lp", "lff", "structure", "configname", "done"}},
      {"addlogdata", {"start", "lp", "done"}},
      {"createmanyconfigs", {"start", "createmanyconfigs", "createdmanyconfigs", "done"}},
      {"deleteconfig", {"start", "verifydelete", "configdeleted", "done"}},
      {"verifydbdelete", {"start", "verifydbdelete", "done"}},
      {"saveexisting", {"start", "configname", "done"}},
      {"preferences", {"start", "passwordprefs", "choosepassword", "done"}},
      {"choosepassword", {"start", "choosepassword", "done"}},
      {"admin", {"start", "adminpage", "done"}},
      {"chooseinfodir", {"start", "loganalysisinfo", "done"}},
      {"chooseserverdir", {"start", "sd", "checksd", "done"}},
      {"requirepassword", {"start", "password", "done"}},
      {"authenticate", {"start", "authenticate", "done"}},
      {"requirepasswordc", {"start", "passwordc", "done"}},
      {"requireconfigpasswordc", {"start", "configpasswordc", "done"}},
      {"moveloganalysisinfo", {"start", "moveloganalysisinfo", "done"}},
  };
  for (const auto &list : lists) {
    std::vector<sstring> pages;
    for (const char *page : list.pages) pages.push_back(page);
    // The index in the vector is the page's position: "addlogdata" gets start at 0, lp at 1 and
    // done at 2. A second row of the same name would replace the first.
    interviews[list.name] = pages;
  }

  const struct {
    const char *page;
    InterviewPageFunction handler;
  } handlers[] = {
      {"start", InterviewPage_start},
      {"authenticate", InterviewPage_authenticate},
      {"password", InterviewPage_password},
      {"passwordc", InterviewPage_passwordc},
      {"configpasswordc", InterviewPage_configpasswordc},
      {"passwordprefs", InterviewPage_passwordprefs},
      {"loganalysisinfo", InterviewPage_loganalysisinfo},
      {"sd", InterviewPage_sd},
      {"checksd", InterviewPage_checksd},
      {"moveloganalysisinfo", InterviewPage_moveloganalysisinfo},
      {"lp", InterviewPage_lp},
      {"lff", InterviewPage_lff},
      {"structure", InterviewPage_structure},
      {"configname", InterviewPage_configname},
      {"choosepassword", InterviewPage_choosepassword},
      {"adminpage", InterviewPage_adminpage},
      {"verifydelete", InterviewPage_verifydelete},
      {"configdeleted", InterviewPage_configdeleted},
      {"verifydbdelete", InterviewPage_verifydbdelete},
      {"createmanyconfigs", InterviewPage_createmanyconfigs},
      {"createdmanyconfigs", InterviewPage_createdmanyconfigs},
      {"done", InterviewPage_done},
  };
  for (const auto &entry : handlers) interview_page_functions[entry.page] = entry.handler;
  interviewsInitialized = true;
}

// Uses find because operator[] would add an empty entry for an unknown name. The caller gets a
// copy; before InitInterviews has run, every name gives an empty list.
std::vector<sstring> InterviewPageList(const sstring &interview) {
  auto found = interviews.find(interview);
  return found == interviews.end() ? std::vector<sstring>() : found->second;
}
