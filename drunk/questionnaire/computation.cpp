#include "drunk/questionnaire/computation.h"

namespace drunk {
namespace {

using Ext = long double;

constexpr float kOuncesPerHour = 0.5f;
constexpr float kMinutesPerHour = 60.0f;
constexpr float kGroupStep = 20.0f;
constexpr float kGroupBase = 80.0f;
constexpr float kTableLow = 100.0f;
constexpr float kTableHigh = 240.0f;
constexpr float kLightFactor = 0.006f;
constexpr float kLightBase = 0.07f;
constexpr float kHeavyBase = 0.03f;
constexpr float kHeavyFactor = 0.001f;
constexpr float kDeadLevel = 0.4f;

}  // namespace

float Eliminate(float totalOunces, float minutes) {
  float remaining = Store(Ext(totalOunces) - Ext(minutes) * Ext(kOuncesPerHour) / Ext(kMinutesPerHour));
  return remaining < 0.0f ? 0.0f : remaining;
}

bool WeightOutsideTable(float weight) { return weight < kTableLow || weight > kTableHigh; }

float AlcoholLevelFor(float totalOunces, float weight, const WeightFactors& factors) {
  float level = 0.0f;
  for (int i = 1; i <= 8; ++i) {
    if (Ext(kGroupStep) * i + Ext(kGroupBase) >= Ext(weight)) {
      level = Store(Ext(factors[i - 1]) * Ext(totalOunces));
      break;
    }
  }
  if (weight < kTableLow) {
    level = Store((Ext(kTableLow) - Ext(weight)) * Ext(kLightFactor) * Ext(totalOunces) + Ext(kLightBase));
  } else if (weight > kTableHigh) {
    level = Store(Ext(kHeavyBase) - (Ext(kTableHigh) - Ext(weight)) * Ext(kHeavyFactor) * Ext(totalOunces));
  }
  return level;
}

WeightFactors ReadWeightFactors(DataItems& items) {
  WeightFactors factors{};
  for (float& f : factors) f = items.ReadNumber();
  return factors;
}

std::string SearchLevelWord(float alcoholLevel, DataItems& items) {
  if (alcoholLevel > kDeadLevel) return "dead";
  float previousLimit = 0.0f;
  while (!items.AtEnd()) {
    std::string word = items.ReadText();
    float limit = items.ReadNumber();
    if (alcoholLevel <= limit && alcoholLevel >= previousLimit) return word;
    previousLimit = limit;
  }
  return "";
}

}  // namespace drunk
