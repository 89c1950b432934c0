// What the description says about the current book; reset for every book.
#pragma once

#include <string>

namespace inkweave {

struct BookFacts {
  std::string BookTitle;
  std::string SeriesName;
  std::string SeriesNumber;
  std::string Authors[3];
  int AuthorCount = 0;
  std::string BookNamespace;  // every element the program adds goes in it
};

}  // namespace inkweave
