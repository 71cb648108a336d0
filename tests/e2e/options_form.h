// The options page's form as a browser submits it: every field of the
// drawn form in page order, a check box only when ticked, a select with its
// selected option (its value, else its text), the body encoded.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace e2e_options {

// The tabs of a profile's options page, in page order.
inline constexpr const char *kProfileCategories[] = {
    "logsource",  "logfield",  "loginfo",    "filter",    "database_fields", "xrefs",
    "structure",  "database",  "statsviews", "statsshow", "statssizes",      "statscolors",
    "statsfonts", "statsmisc", "header",     "security",  "output",          "network"};

struct Field {
  std::string name, value;
};
typedef std::vector<Field> Form;

inline std::string Unescape(const std::string &text) {
  static const std::pair<const char *, const char *> entities[] = {
      {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&#39;", "'"}, {"&amp;", "&"}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto &[entity, character] : entities) {
      if (text.compare(i, std::strlen(entity), entity) == 0) {
        out += character;
        i += std::strlen(entity);
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The attributes of a tag (from after its name to its ">"); flags without
// a value map to "".
inline std::map<std::string, std::string> Attributes(const std::string &tag) {
  std::map<std::string, std::string> attributes;
  size_t i = 0;
  while (i < tag.size()) {
    while (i < tag.size() && (std::isspace(static_cast<unsigned char>(tag[i])) || tag[i] == '/')) i++;
    size_t start = i;
    while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '=') i++;
    std::string name = tag.substr(start, i - start);
    std::string value;
    if (i < tag.size() && tag[i] == '=') {
      i++;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        char quote = tag[i++];
        size_t end = tag.find(quote, i);
        value = tag.substr(i, end - i);
        i = end == std::string::npos ? tag.size() : end + 1;
      } else {
        start = i;
        while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i]))) i++;
        value = tag.substr(start, i - start);
      }
    }
    if (!name.empty()) {
      for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      attributes[name] = Unescape(value);
    }
  }
  return attributes;
}

// What the browser sends from the named form of the page (no button).
inline Form FormOf(const std::string &body, const std::string &formName = "optionsForm") {
  Form form;
  // The form whose opening tag names it, wherever the name stands there.
  std::smatch opening;
  if (!std::regex_search(body, opening, std::regex("<form [^>]*name=\"" + formName + "\""))) return form;
  size_t at = static_cast<size_t>(opening.position(0));
  const size_t end = body.find("</form>", at);
  while (at != std::string::npos && at < end) {
    const size_t input = body.find("<input", at), select = body.find("<select", at);
    const size_t next = std::min(input, select);
    if (next >= end) break;
    const bool isSelect = next == select;
    const size_t tagEnd = body.find('>', next);
    auto attributes = Attributes(body.substr(next + (isSelect ? 7 : 6), tagEnd - next - (isSelect ? 7 : 6)));
    at = tagEnd + 1;
    if (isSelect) {
      const size_t close = body.find("</select>", at);
      // The selected option, else the first; its value attribute, else its
      // text up to the next tag with the blanks around it left out.
      std::string chosen, first;
      bool any = false, picked = false;
      for (size_t option = body.find("<option", at); option < close;
           option = body.find("<option", option + 1)) {
        const size_t optionEnd = body.find('>', option);
        auto optionAttributes = Attributes(body.substr(option + 7, optionEnd - option - 7));
        std::string text;
        if (optionAttributes.count("value")) {
          text = optionAttributes["value"];
        } else {
          const size_t textEnd = body.find('<', optionEnd + 1);
          text = Unescape(body.substr(optionEnd + 1, textEnd - optionEnd - 1));
          const size_t from = text.find_first_not_of(" \t\r\n");
          text =
              from == std::string::npos ? "" : text.substr(from, text.find_last_not_of(" \t\r\n") - from + 1);
        }
        if (!any) first = text;
        any = true;
        if (optionAttributes.count("selected")) chosen = text, picked = true;
      }
      if (any) form.push_back({attributes["name"], picked ? chosen : first});
      at = close;
      continue;
    }
    const std::string type = attributes.count("type") ? attributes["type"] : "text";
    if (type == "submit" || type == "image") continue;
    if (type == "checkbox" && !attributes.count("checked")) continue;
    form.push_back({attributes["name"], attributes["value"]});
  }
  return form;
}

// The last value of a name in the form, as the server keeps it.
inline std::string ValueOf(const Form &form, const std::string &name) {
  std::string value;
  bool found = false;
  for (const Field &field : form)
    if (field.name == name) value = field.value, found = true;
  return found ? value : "(none)";
}

inline Form With(Form form, const std::string &name, const std::string &value) {
  bool replaced = false;
  for (Field &field : form)
    if (field.name == name) field.value = value, replaced = true;
  if (!replaced) form.push_back({name, value});
  return form;
}

inline Form Without(const Form &form, const std::string &name) {
  Form kept;
  for (const Field &field : form)
    if (field.name != name) kept.push_back(field);
  return kept;
}

inline std::string Encode(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// The body of the form (names as they are, values encoded).
inline std::string Body(const Form &form) {
  std::string body;
  for (const Field &field : form) body += (body.empty() ? "" : "&") + field.name + "=" + Encode(field.value);
  return body;
}

// The message of the error page as the page writes it, "" for another
// page.
inline std::string ErrorPageMessage(const std::string &body) {
  std::smatch m;
  if (body.find("<title>Quarvel Error</title>") == std::string::npos ||
      !std::regex_search(body, m, std::regex("bgcolor=\"#e0e0e0\"><font size=\"\\+2\">([^\n]*)</font>")))
    return "";
  return m[1].str();
}

// The refusals that the options page shows above its options after a
// refused save, each unescaped; none on any other page.
inline std::vector<std::string> RefusalsOnTab(const std::string &body) {
  std::vector<std::string> messages;
  static const std::regex item("<li class=\"refusal\">([^<]*)</li>");
  for (std::sregex_iterator m(body.begin(), body.end(), item), end; m != end; ++m)
    messages.push_back(Unescape((*m)[1].str()));
  return messages;
}

// The tab click of the page's script.
inline Form TabClick(const Form &form, const std::string &category) {
  return With(With(form, "cgionly_newcategory", category), "cgionly_scriptsubmit", "true");
}

// The configuration page's options button for the profile, as its script
// posts it with the session's form token.
inline std::string OptionsButton(const std::string &profile, const std::string &token) {
  return "rfcf=" + Encode(profile) +
         "&i=configpage&ip=configpage&cgionly_scriptsubmit=true&cgionly_configmenuoption=editoptions"
         "&cgionly_formtoken=" +
         token;
}

}  // namespace e2e_options
