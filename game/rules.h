#ifndef GAME_RULES_H_
#define GAME_RULES_H_

#include <cstdint>
#include <ostream>
#include <set>
#include <string>

// The rules of one game: ko rule, scoring rule, suicide rule and komi.
struct Rules {
  static constexpr int32_t SIMPLE = 0;
  static constexpr int32_t POSITIONAL = 1;
  static constexpr int32_t SITUATIONAL = 2;
  static constexpr int32_t SPIGHT = 3;

  static constexpr int32_t AREA = 0;
  static constexpr int32_t TERRITORY = 1;

  int32_t koRule;
  int32_t scoringRule;
  bool multiStoneSuicideLegal;
  float komi;  // added to White's score

  Rules();
  Rules(int32_t koRule, int32_t scoringRule, bool multiStoneSuicideLegal, float komi);
  ~Rules() = default;

  bool operator==(const Rules& other) const;
  bool operator!=(const Rules& other) const { return !(*this == other); }

  static Rules makeTrompTaylor();
  static Rules makeSimpleTerritory();

  static int32_t parseKoRule(const std::string& text);
  static int32_t parseScoringRule(const std::string& text);
  static std::string koRuleName(int32_t koRule);
  static std::string scoringRuleName(int32_t scoringRule);
  static std::set<std::string> validKoRuleNames();
  static std::set<std::string> validScoringRuleNames();

  // Whether komi is a whole or half number. Values whose double does not fit a 32-bit integer
  // (and NaN) are refused rather than cast.
  static bool isIntOrHalfIntKomi(float komi);
};

std::ostream& operator<<(std::ostream& out, const Rules& rules);

#endif  // GAME_RULES_H_
