#ifndef TOOLS_TESTSEARCHGAMES_H_
#define TOOLS_TESTSEARCHGAMES_H_

// The game records that the network search suites search, one SGF game each. Games 1 to 4 and 7 to 10
// were played by GNU Go self-play (tests/data/searchgames/make_games.py) to the sizes, lengths, komi, rules
// and passes the suites need; tools/testsearchgames.cpp is written from those files by embed_games.py.
namespace TestSearchGames {
extern const char* const GAME1;
extern const char* const GAME2;
extern const char* const GAME3;
extern const char* const GAME4;
extern const char* const GAME5;
extern const char* const GAME6;
extern const char* const GAME7;
extern const char* const GAME8;
extern const char* const GAME9;
extern const char* const GAME10;
}  // namespace TestSearchGames

#endif  // TOOLS_TESTSEARCHGAMES_H_
