/*
 * Builds rule sets from presets, compares them and converts their ko and scoring codes to and from
 * upper-case names. The parse functions match a name exactly and throw on anything else, while the
 * name functions answer UNKNOWN for a code they don't list. A name made from a listed code
 * therefore parses back to the same code. The stream operator joins these names into one compact
 * text.
 */
#include "game/rules.h"

#include <cmath>

#include "core/global.h"

Rules::Rules() : koRule(POSITIONAL), scoringRule(AREA), multiStoneSuicideLegal(true), komi(7.5f) {}

Rules::Rules(int32_t kRule, int32_t sRule, bool suicide, float km)
    : koRule(kRule), scoringRule(sRule), multiStoneSuicideLegal(suicide), komi(km) {}

bool Rules::operator==(const Rules& other) const {
  // Komi is compared exactly, so a NaN komi makes a rule set unequal even to itself.
  return koRule == other.koRule && scoringRule == other.scoringRule &&
         multiStoneSuicideLegal == other.multiStoneSuicideLegal && komi == other.komi;
}

Rules Rules::makeTrompTaylor() { return Rules(POSITIONAL, AREA, true, 7.5f); }

Rules Rules::makeSimpleTerritory() { return Rules(SIMPLE, TERRITORY, false, 7.5f); }

int32_t Rules::parseKoRule(const std::string& text) {
  if(text == "SIMPLE") return SIMPLE;
  if(text == "POSITIONAL") return POSITIONAL;
  if(text == "SITUATIONAL") return SITUATIONAL;
  if(text == "SPIGHT") return SPIGHT;
  throw StringError("Rules::parseKoRule: Invalid ko rule: " + text);
}

int32_t Rules::parseScoringRule(const std::string& text) {
  if(text == "AREA") return AREA;
  if(text == "TERRITORY") return TERRITORY;
  throw StringError("Rules::parseScoringRule: Invalid scoring rule: " + text);
}

std::string Rules::koRuleName(int32_t koRule) {
  switch(koRule) {
    case SIMPLE:
      return "SIMPLE";
    case POSITIONAL:
      return "POSITIONAL";
    case SITUATIONAL:
      return "SITUATIONAL";
    case SPIGHT:
      return "SPIGHT";
    default:
      return "UNKNOWN";
  }
}

std::string Rules::scoringRuleName(int32_t scoringRule) {
  switch(scoringRule) {
    case AREA:
      return "AREA";
    case TERRITORY:
      return "TERRITORY";
    default:
      return "UNKNOWN";
  }
}

std::set<std::string> Rules::validKoRuleNames() { return {"SIMPLE", "POSITIONAL", "SITUATIONAL", "SPIGHT"}; }

std::set<std::string> Rules::validScoringRuleNames() { return {"AREA", "TERRITORY"}; }

bool Rules::isIntOrHalfIntKomi(float komi) {
  double twice = 2.0 * static_cast<double>(komi);
  // The range test is false for NaN too, so the cast below is always defined.
  if(!(twice >= -2147483648.0 && twice < 2147483648.0)) return false;
  // The cast drops any fraction left after doubling: 7.5 gives 15 and passes, while 7.25 gives
  // 14.5, becomes 14 and is refused.
  return static_cast<double>(static_cast<int32_t>(twice)) == twice;
}

std::ostream& operator<<(std::ostream& out, const Rules& rules) {
  // Written without separators: the default rules print as koPOSITIONALscoreAREAsui1komi7.5.
  out << "ko" << Rules::koRuleName(rules.koRule) << "score" << Rules::scoringRuleName(rules.scoringRule)
      << "sui" << (rules.multiStoneSuicideLegal ? 1 : 0) << "komi" << rules.komi;
  return out;
}
