/*
 * Pins down the rules value type from the outside: default fields, the compact printed form, the
 * names and integer codes of ko and scoring rules, the text of parse errors, and which komi values
 * count as whole or half points. The helper prints a rules object through its stream operator, so
 * the expectations compare complete strings and react to a change in field order or spelling. The
 * tests share no state and need no set-up.
 */
#include "game/rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "core/errors.h"

namespace {

std::string printed(const Rules& rules) {
  std::ostringstream out;
  out << rules;
  return out.str();
}

TEST(RulesTest, DefaultsAreTrompTaylor) {
  Rules rules;
  EXPECT_EQ(rules.koRule, Rules::POSITIONAL);
  EXPECT_EQ(rules.scoringRule, Rules::AREA);
  EXPECT_TRUE(rules.multiStoneSuicideLegal);
  EXPECT_EQ(rules.komi, 7.5f);
  EXPECT_EQ(rules, Rules::makeTrompTaylor());
  EXPECT_EQ(printed(rules), "koPOSITIONALscoreAREAsui1komi7.5");
}

TEST(RulesTest, SimpleTerritoryAndExplicitFields) {
  EXPECT_EQ(printed(Rules::makeSimpleTerritory()), "koSIMPLEscoreTERRITORYsui0komi7.5");
  // No validation of the fields.
  Rules odd(7, -1, false, -0.5f);
  // The codes 7 and -1 have no name, so printing falls back to UNKNOWN instead of throwing.
  EXPECT_EQ(printed(odd), "koUNKNOWNscoreUNKNOWNsui0komi-0.5");
  EXPECT_NE(odd, Rules());
}

TEST(RulesTest, NamesRoundTrip) {
  for(const std::string& name : Rules::validKoRuleNames())
    EXPECT_EQ(Rules::koRuleName(Rules::parseKoRule(name)), name);
  for(const std::string& name : Rules::validScoringRuleNames())
    EXPECT_EQ(Rules::scoringRuleName(Rules::parseScoringRule(name)), name);
  EXPECT_EQ(Rules::validKoRuleNames(),
            (std::set<std::string>{"SIMPLE", "POSITIONAL", "SITUATIONAL", "SPIGHT"}));
  EXPECT_EQ(Rules::validScoringRuleNames(), (std::set<std::string>{"AREA", "TERRITORY"}));
  // The codes run from 0 to 3 for ko and 0 to 1 for scoring, so -1, 4 and 2 lie just outside.
  EXPECT_EQ(Rules::parseKoRule("SPIGHT"), 3);
  EXPECT_EQ(Rules::koRuleName(-1), "UNKNOWN");
  EXPECT_EQ(Rules::koRuleName(4), "UNKNOWN");
  EXPECT_EQ(Rules::scoringRuleName(2), "UNKNOWN");
}

TEST(RulesTest, ParseErrorsNameTheText) {
  struct Case {
    const char* text;
    bool ko;
    const char* message;
  };
  const Case cases[] = {
      {"positional", true, "Rules::parseKoRule: Invalid ko rule: positional"},
      {"", true, "Rules::parseKoRule: Invalid ko rule: "},
      {" SIMPLE", true, "Rules::parseKoRule: Invalid ko rule:  SIMPLE"},
      {"area", false, "Rules::parseScoringRule: Invalid scoring rule: area"},
      {"JAPANESE", false, "Rules::parseScoringRule: Invalid scoring rule: JAPANESE"},
  };
  for(const Case& c : cases) {
    try {
      if(c.ko)
        Rules::parseKoRule(c.text);
      else
        Rules::parseScoringRule(c.text);
      // Reached when parsing returned normally; without it a case that raises nothing would pass.
      ADD_FAILURE() << "no error for " << c.text;
    } catch(const StringError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(RulesTest, IntOrHalfIntKomi) {
  // The range limit applies to the doubled value: -1073741824 doubles to exactly -2^31 and fits,
  // while +1073741824 doubles to 2^31, one above the largest 32-bit integer.
  const float accepted[] = {0.0f, 7.0f, 7.5f, -0.5f, -3.5f, 1000000.5f, -1073741824.0f};
  for(float komi : accepted)
    EXPECT_TRUE(Rules::isIntOrHalfIntKomi(komi)) << komi;
  // Values whose double is outside the 32-bit range are refused without an undefined cast.
  const float refused[] = {7.25f,
                           0.3f,
                           -0.1f,
                           1073741824.0f,
                           1e10f,
                           -1e10f,
                           std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
  for(float komi : refused)
    EXPECT_FALSE(Rules::isIntOrHalfIntKomi(komi)) << komi;
}

}  // namespace
