// The blood-alcohol arithmetic. Every value is single precision; each
// assignment evaluates its right-hand side in extended precision and rounds
// once when it is stored, as the original program's arithmetic did.
#pragma once

#include <array>
#include <string>

#include "drunk/questionnaire/data_items.h"

namespace drunk {

using WeightFactors = std::array<float, 8>;

// Rounds an extended result to single precision, to nearest with ties to even.
inline float Store(long double v) { return static_cast<float>(v); }

// Half an ounce is eliminated per hour. The body cannot eliminate alcohol
// it does not have, so the total never falls below zero.
float Eliminate(float totalOunces, float minutes);

// Weights from 100 to 240 pounds use the table; outside it, the formulas
// that go with the weight-group warning.
bool WeightOutsideTable(float weight);

// The level from the weight groups and, outside the table, the formulas.
float AlcoholLevelFor(float totalOunces, float weight, const WeightFactors& factors);

WeightFactors ReadWeightFactors(DataItems& items);

// The word for a level: "dead" above .4 without reading the table, else
// the first row of the level words whose range holds the level, reading
// only as many rows as that takes. A level that no row holds gets an empty
// word, and the search stops at the end of the table.
std::string SearchLevelWord(float alcoholLevel, DataItems& items);

}  // namespace drunk
