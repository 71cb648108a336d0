#include "reports/date_compare.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <unordered_map>

#include "config/config_struct.h"
#include "core/date_compare.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/globals.h"
#include "core/thread_struct.h"
#include "database/itemnums.h"
#include "options/field_roles.h"

namespace {

// One row's key: numbers compared in order, then the text.  The texts of
// the keys that have one are kept beside the keys (a table of a hundred
// thousand rows sorted by a count makes and frees no text).
struct Key {
  long long numbers[6] = {};
  double real = 0;
};

int Compare(const Key &a, const Key &b, const std::string *textA, const std::string *textB) {
  for (int i = 0; i < 6; i++) {
    if (a.numbers[i] != b.numbers[i]) return a.numbers[i] < b.numbers[i] ? -1 : 1;
  }
  if (a.real != b.real) return a.real < b.real ? -1 : 1;
  if (!textA) return 0;
  int c = std::strcmp(textA->c_str(), textB->c_str());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool HasText(RowKey key) {
  return key == RowKey::kText || key == RowKey::kVisitorId;
}

// What of a Key the order's key sets (the rest stays 0): the first number
// only, the real only, or more.  A table sorts by a key of one part by
// that part alone, which orders its rows the same.
enum class KeyShape { kFirstNumber, kReal, kWhole };

KeyShape ShapeOf(RowKey key) {
  if (key == RowKey::kTime || HasText(key)) return KeyShape::kWhole;
  if (key == RowKey::kBytes) return KeyShape::kReal;
  return KeyShape::kFirstNumber;
}

// The item text of a row in field; null with the error set when the field
// is missing or the item is not one of its items.
const char *ItemText_E(ThreadStruct &ts, long field, unsigned long item) {
  if (field < 0 || item == 0 || item > NumItems(ts, field)) {
    RAISE_INTERNAL_ERROR(ts);
    return nullptr;
  }
  const char *text = GetItemFromNum_E(ts, field, item);
  CHECK_E(ts, nullptr);
  return text ? text : "";
}

// The text a weekday, hour, number or text key reads for a row.  The rows
// of a table of no field (computed tables) have their texts in their labels.
const char *RowText_E(ThreadStruct &ts, const RowOrder &order,
                      const std::pair<unsigned long, SortedInfo> &row, bool labelForNoItem) {
  if (labelForNoItem && (row.first == 0 || order.field < 0)) return row.second.label.c_str();
  return ItemText_E(ts, order.field, row.first);
}

bool MakeKey_E(ThreadStruct &ts, const RowOrder &order, const std::pair<unsigned long, SortedInfo> &row,
               Key &key, std::string *keyText) {
  GlobalsStruct &globals = *ts.globals;
  const SortedInfo &info = row.second;
  switch (order.key) {
    case RowKey::kTime: {
      const char *text = ItemText_E(ts, DBFieldNum(globals, kDateTimeDBField), row.first);
      CHECK_E(ts, false);
      long parts[6] = {};
      GetYearMonthDayHourMinSec_E(ts, text, parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
      CHECK_E(ts, false);
      for (int i = 0; i < 6; i++) key.numbers[i] = parts[i];
      return true;
    }
    case RowKey::kStartTime:
      key.numbers[0] = info.startTime;
      return true;
    case RowKey::kDuration:
      key.numbers[0] = info.duration;
      return true;
    case RowKey::kNumber: {
      const char *text = RowText_E(ts, order, row, true);
      CHECK_E(ts, false);
      key.numbers[0] = std::strtoll(text, nullptr, 10);
      return true;
    }
    case RowKey::kText: {
      const char *text = RowText_E(ts, order, row, true);
      CHECK_E(ts, false);
      *keyText = text;
      for (char &c : *keyText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return true;
    }
    case RowKey::kWeekday: {
      const char *text = order.textsFromField ? ItemText_E(ts, order.field, row.first) : info.label.c_str();
      CHECK_E(ts, false);
      key.numbers[0] = WeekdaySortIndex_E(ts, text);
      CHECK_E(ts, false);
      return true;
    }
    case RowKey::kHour: {
      const char *text = order.textsFromField ? ItemText_E(ts, order.field, row.first) : info.label.c_str();
      CHECK_E(ts, false);
      key.numbers[0] = HourSortIndex(text);
      return true;
    }
    case RowKey::kHits:
      key.numbers[0] =
          static_cast<long long>(std::min<uint64_t>(info.hits, std::numeric_limits<long long>::max()));
      return true;
    case RowKey::kPageViews:
      key.numbers[0] =
          static_cast<long long>(std::min<uint64_t>(info.pageViews, std::numeric_limits<long long>::max()));
      return true;
    case RowKey::kVisitors:
      key.numbers[0] = info.visitors;
      return true;
    case RowKey::kBytes:
      key.real = info.bytes;
      return true;
    case RowKey::kSizeRange: {
      const char *text = ItemText_E(ts, DBFieldNum(globals, kSizeRangeDBField), row.first);
      CHECK_E(ts, false);
      uint64_t value = SizeRangeSortValue(text);
      // Unsigned order in a signed slot: shift by the sign bit.
      key.numbers[0] = static_cast<long long>(value ^ (uint64_t{1} << 63));
      return true;
    }
    case RowKey::kVisitorId: {
      const char *text = ItemText_E(ts, DBFieldNum(globals, kVisitorIdDBField), info.visitorItem);
      CHECK_E(ts, false);
      *keyText = text;
      return true;
    }
  }
  return true;
}

}  // namespace

long WeekdaySortIndex_E(ThreadStruct &ts, const char *text) {
  long index = 7;
  for (int i = 0; i < 7; i++) {
    const char *name = WeekdayName_E(ts, i);
    CHECK_E(ts, 7);
    size_t length = std::strlen(name);
    if (length > 0 && std::strncmp(text, name, length) == 0) {
      index = i;
      break;
    }
  }
  if (index < ts.config->first_day_of_week - 1) index += 7;
  return index;
}

long HourSortIndex(const char *text) {
  if (text[0] == 'm') return 0;
  if (text[0] == 'n') return 12;
  if (text[0] == '\0') return 0;
  long hour = std::isdigit(static_cast<unsigned char>(text[0])) ? text[0] - '0' : 0;
  if (text[1] != '\0' && text[1] != ':' && std::isdigit(static_cast<unsigned char>(text[1])))
    hour = hour * 10 + (text[1] - '0');
  size_t length = std::strlen(text);
  if ((length > 5 && text[5] == 'P') || (length > 6 && text[6] == 'P')) hour += 12;
  return hour;
}

uint64_t SizeRangeSortValue(const char *text) {
  std::string label(text);
  size_t dash = label.find('-');
  if (dash == std::string::npos) {
    // The open top range ("more than 1G") lies above every bounded range.
    if (label.compare(0, 10, "more than ") == 0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(SizeToLong(label.c_str()));
  }
  // The lower bound ends before the blank in front of the dash.
  label.resize(dash > 0 ? dash - 1 : 0);
  return static_cast<uint64_t>(SizeToLong(label.c_str()));
}

void SortRows(ThreadStruct &ts, TableRows &rows, const RowOrder &order, size_t head) {
  const KeyShape shape = ShapeOf(order.key);
  std::vector<Key> keys(shape == KeyShape::kWhole ? rows.size() : 0);
  std::vector<long long> numbers(shape == KeyShape::kFirstNumber ? rows.size() : 0);
  std::vector<double> reals(shape == KeyShape::kReal ? rows.size() : 0);
  std::vector<std::string> texts(HasText(order.key) ? rows.size() : 0);
  Key scratch;
  for (size_t i = 0; i < rows.size(); i++) {
    Key &key = shape == KeyShape::kWhole ? keys[i] : (scratch = Key());
    if (!MakeKey_E(ts, order, rows[i], key, texts.empty() ? nullptr : &texts[i])) return;
    if (shape == KeyShape::kFirstNumber) numbers[i] = key.numbers[0];
    if (shape == KeyShape::kReal) reals[i] = key.real;
  }
  auto compare = [&](size_t a, size_t b) {
    switch (shape) {
      case KeyShape::kFirstNumber:
        return numbers[a] == numbers[b] ? 0 : (numbers[a] < numbers[b] ? -1 : 1);
      case KeyShape::kReal:
        return reals[a] == reals[b] ? 0 : (reals[a] < reals[b] ? -1 : 1);
      case KeyShape::kWhole:
        break;
    }
    return texts.empty() ? Compare(keys[a], keys[b], nullptr, nullptr)
                         : Compare(keys[a], keys[b], &texts[a], &texts[b]);
  };
  // The measures sort most first; every other key smallest first unless
  // descending.  Equal keys keep their collected order: the rows' places
  // break ties, so the order is total and the same in every run.
  const bool mostFirst = order.key == RowKey::kHits || order.key == RowKey::kPageViews ||
                         order.key == RowKey::kVisitors || order.key == RowKey::kBytes ||
                         order.key == RowKey::kDuration;
  const bool down = mostFirst != order.descending;
  auto before = [&](size_t a, size_t b) {
    const int c = compare(a, b);
    if (c != 0) return down ? c > 0 : c < 0;
    return a < b;
  };
  std::vector<size_t> indexes(rows.size());
  std::iota(indexes.begin(), indexes.end(), size_t{0});
  if (head < rows.size() && head + 1 < rows.size()) {
    // Only the head and the last row are shown in place: the head is chosen
    // and sorted, and the last of the rest is moved to the end.
    std::partial_sort(indexes.begin(), indexes.begin() + static_cast<std::ptrdiff_t>(head), indexes.end(),
                      before);
    auto last = std::max_element(indexes.begin() + static_cast<std::ptrdiff_t>(head), indexes.end(), before);
    std::iter_swap(last, indexes.end() - 1);
    // Only those places are filled, each by one exchange (a table of a
    // hundred thousand rows moves a dozen); a row they displace takes the
    // place its replacement left.  Where each row stands now, and which
    // row stands at each place, for the rows moved.
    std::unordered_map<size_t, size_t> position, standing;
    auto where = [&](size_t row) {
      auto found = position.find(row);
      return found == position.end() ? row : found->second;
    };
    auto occupant = [&](size_t place) {
      auto found = standing.find(place);
      return found == standing.end() ? place : found->second;
    };
    auto fill = [&](size_t place) {
      const size_t wanted = indexes[place];
      const size_t from = where(wanted);
      if (from == place) return;
      const size_t displaced = occupant(place);
      using std::swap;
      swap(rows[place], rows[from]);
      position[wanted] = place;
      standing[place] = wanted;
      position[displaced] = from;
      standing[from] = displaced;
    };
    for (size_t i = 0; i < head; i++) fill(i);
    fill(rows.size() - 1);
    return;
  }
  std::sort(indexes.begin(), indexes.end(), before);
  // Row i takes the row at indexes[i]: each cycle of the order is walked
  // with exchanges, so no record is copied.
  std::vector<bool> placed(rows.size(), false);
  for (size_t i = 0; i < rows.size(); i++) {
    if (placed[i]) continue;
    for (size_t j = i;;) {
      placed[j] = true;
      const size_t from = indexes[j];
      if (from == i) break;
      using std::swap;
      swap(rows[j], rows[from]);
      j = from;
    }
  }
}
