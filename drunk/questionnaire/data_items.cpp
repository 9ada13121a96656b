#include "drunk/questionnaire/data_items.h"

#include <cmath>
#include <cstdlib>

namespace drunk {
namespace {

// Exactly as stored; the leading blank of every line belongs to it.
constexpr std::string_view kLines[] = {
    " 19",
    " 12 oz. Reduced Alchohol Beer,.28,12 oz. Light Beer,.5",
    " 12 oz. Imported Beer, .54, 12 oz. Beer,.54,12 oz. Malt Liquor,.71",
    " 5 oz. Table Wine,.55, Bloody Mary,.6,Gin and Tonic,.6,Highball,.6",
    " On the Rocks,.6,Screwdriver,.6,Margarita,.7,Airline Miniature,.7",
    " Black Russian,1,Dry Martini,1,Manhattan,1.15,Double \"On the Rocks\",1.2",
    " Frozen Daquiri,1.2,OTHER,0",
    " .072,.06,.052,.044,.04,.036,.032,.03",
    " sober,0,buzzed,.025,buzz city,.05,gone,.1,neutered,.15,flyin',.2",
    " plastered,.25,sloshed,.3,near death,.35,dead,.4",
};
constexpr size_t kLineCount = std::size(kLines);

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

DataItems::DataItems() = default;

void DataItems::SkipBlanks() {
  // Line ends only separate items: an exhausted line continues with the next.
  while (line_ < kLineCount) {
    std::string_view l = kLines[line_];
    while (pos_ < l.size() && IsBlank(l[pos_])) ++pos_;
    if (pos_ < l.size()) return;
    ++line_;
    pos_ = 0;
  }
}

bool DataItems::AtEnd() {
  SkipBlanks();
  return line_ >= kLineCount;
}

std::string_view DataItems::NextItem(bool* quoted) {
  *quoted = false;
  if (AtEnd()) return {};
  std::string_view l = kLines[line_];
  std::string_view item;
  if (l[pos_] == '"') {
    *quoted = true;
    size_t close = l.find('"', pos_ + 1);
    if (close == std::string_view::npos) close = l.size();
    item = l.substr(pos_ + 1, close - pos_ - 1);
    pos_ = close < l.size() ? close + 1 : close;
    while (pos_ < l.size() && IsBlank(l[pos_])) ++pos_;
  } else {
    size_t comma = l.find(',', pos_);
    if (comma == std::string_view::npos) comma = l.size();
    item = l.substr(pos_, comma - pos_);
    pos_ = comma;
  }
  if (pos_ < l.size() && l[pos_] == ',') ++pos_;
  ++itemsRead_;
  return item;
}

std::string DataItems::ReadText() {
  bool quoted;
  std::string_view item = NextItem(&quoted);
  if (!quoted) {
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
  }
  return std::string(item);
}

float DataItems::ReadNumber() {
  bool quoted;
  std::string text(NextItem(&quoted));
  // Nearest single-precision value of the decimal item.
  float v = std::strtof(text.c_str(), nullptr);
  return std::isfinite(v) ? v : 0.0f;
}

}  // namespace drunk
