// The questionnaire's built-in reference data: ten stored lines of
// comma-separated items, read by one position that only moves forward.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace drunk {

class DataItems {
 public:
  DataItems();

  // Each takes the next item and moves past it. Whether an item is a text
  // or a number is up to the caller.
  std::string ReadText();
  float ReadNumber();

  // True once every item has been read; reads then give "" and 0.
  bool AtEnd();
  int ItemsRead() const { return itemsRead_; }

 private:
  // The raw characters of the next item, after leading blanks; advances past it.
  std::string_view NextItem(bool* quoted);
  void SkipBlanks();

  size_t line_ = 0;
  size_t pos_ = 0;
  int itemsRead_ = 0;
};

}  // namespace drunk
