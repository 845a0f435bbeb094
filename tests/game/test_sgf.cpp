/*
 * Drives the SGF parser from text to tree, and then the queries that turn a tree into moves,
 * set-up stones, board size, komi and rules. Errors come in two stages: malformed text and
 * unreadable coordinates fail while parsing, whereas anything that depends on the board size, the
 * main line or a property's meaning fails when the query is made. Most tests go through small
 * helpers that parse a literal and reduce the result to strings, so a failure prints something
 * close to the record itself. Error messages are part of the contract here and are mostly compared
 * in full.
 */
#include "game/sgf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/global.h"

namespace {

// fromString hands back an owning raw pointer; wrapping it at once frees the tree even when a
// later expectation throws.
std::unique_ptr<SgfTree> parse(const std::string& text) {
  return std::unique_ptr<SgfTree>(SgfTree::fromString(text));
}

// Gives the message of the IOError raised by parsing alone, since no query is made on the tree.
// Another exception type passes through and fails the calling test.
std::string parseErrorOf(const std::string& text) {
  try {
    parse(text);
  } catch(const IOError& e) {
    return e.what();
  }
  // A marker that matches no real message, so text that parses unexpectedly shows up in the
  // comparison.
  return "(no error)";
}

// Moves as "B aa" / "W pass" on a board of the given side, so that expectations read like the record.
std::vector<std::string> mainLine(const std::string& text, int boardSize) {
  std::vector<Move> moves;
  // The tree is a temporary that dies at the end of this statement, but the moves have been
  // written to the caller's vector by then.
  parse(text)->getMoves(moves, boardSize);
  std::vector<std::string> out;
  for(const Move& m : moves) {
    std::string s = (m.pla == P_BLACK ? "B " : "W ");
    if(m.loc == Board::PASS_LOC)
      s += "pass";
    else {
      // Column and row become letters counted from 'a' at the top left, so (15, 3) reads "pd".
      // This stays within the lower-case letters up to index 25, which covers the boards of up to
      // 25 used here.
      s += static_cast<char>('a' + Board::locX(m.loc, boardSize));
      s += static_cast<char>('a' + Board::locY(m.loc, boardSize));
    }
    out.push_back(s);
  }
  return out;
}

// The text is pasted unescaped between the brackets, which lets a caller pass "x][y" to give RU
// two values.
Rules rulesOf(const std::string& ru, const Rules& defaults) {
  return parse("(;RU[" + ru + "])")->getRules(defaults);
}

}  // namespace

TEST(SgfParserTest, ReadsRootAndNodesWithMovesAndPasses) {
  std::unique_ptr<SgfTree> tree = parse("(;FF[4]KM[7.5];B[pd];W[])");
  ASSERT_EQ(tree->nodes.size(), 3u);
  EXPECT_TRUE(tree->children.empty());
  EXPECT_EQ(tree->nodes[0]->getSingleProperty("FF"), "4");
  // Player 0 marks a node that has no move of its own.
  EXPECT_EQ(tree->nodes[0]->move.pla, 0);
  // The first move of a node is kept in its move field and not among the properties. This node
  // holds nothing else, so its property map is not even allocated, and code that reads props must
  // expect null.
  EXPECT_EQ(tree->nodes[1]->props, nullptr);

  std::vector<Move> moves;
  tree->getMoves(moves, 19);
  ASSERT_EQ(moves.size(), 2u);
  // "pd" is column p = 15 and row d = 3, both counted from zero at the top left.
  EXPECT_EQ(moves[0], Move(Board::locOf(15, 3, 19), P_BLACK));
  EXPECT_EQ(moves[1], Move(Board::PASS_LOC, P_WHITE));
  // Depth counts nodes, not moves: the root without a move plus two move nodes make 3.
  EXPECT_EQ(tree->depth(), 3);
  EXPECT_EQ(tree->getKomi(), 7.5f);
  EXPECT_EQ(tree->getBoardSize(), 19);
  EXPECT_EQ(tree->fileName, "");
}

TEST(SgfParserTest, HashIsTheFirstTwoWordsOfSha256OfTheText) {
  // Words 0 and 1 of SHA-256 of this text, computed independently.
  std::unique_ptr<SgfTree> tree = parse("(;FF[4]KM[7.5];B[pd];W[])");
  EXPECT_EQ(tree->hash, Hash128(0x5c590f036dabc8f2ULL, 0x0fad98fa6489f066ULL));
  // One trailing blank gives another hash although the game is the same, because the hash covers
  // the raw text and not the parsed tree.
  EXPECT_NE(parse("(;FF[4]KM[7.5];B[pd];W[]) ")->hash, tree->hash);
  // The text is hashed as a C string: bytes from the first NUL on do not count.
  const std::string withNul("(;B[aa])\0trailing", 17);
  // The explicit length 17 keeps the NUL inside the string: 8 bytes of record, the NUL, and 8
  // bytes of trailing text. A plain literal would have ended at the NUL and tested nothing.
  EXPECT_EQ(parse(withNul)->hash, Hash128(0x687b82cd2eab7237ULL, 0xac216f65f89a0d66ULL));
  EXPECT_EQ(parse(withNul)->hash, parse("(;B[aa])")->hash);
}

TEST(SgfParserTest, BlanksBetweenTokensAreSkipped) {
  EXPECT_EQ(mainLine(" ( ; B [pd] ; W[dd] ) ", 19), mainLine("(;B[pd];W[dd])", 19));
  // Blanks may also stand between a key and its bracket, and both kinds of line end count as
  // blanks.
  EXPECT_EQ(mainLine("(\r\n;B\t[pd]\n;W\r\n[dd]\n)\n", 19), (std::vector<std::string>{"B pd", "W dd"}));
  // Blanks between the letters of a key are dropped too.
  EXPECT_TRUE(parse("(;A B[aa])")->nodes[0]->hasProperty("AB"));
}

TEST(SgfParserTest, TextValuesKeepEscapesAndDropSoftLineBreaks) {
  struct Case {
    std::string raw;
    std::string expected;
  };
  // A backslash keeps the next character as it is, so an escaped bracket does not end the value.
  // Before a line break it removes the break, and in the fifth case the second break that follows
  // directly as well. Unescaped breaks stay as written, and a tab becomes a space whether escaped
  // or not.
  const std::vector<Case> cases = {
      {"a\\]b", "a]b"},
      {"a\\\\b", "a\\b"},
      {"x\\\\", "x\\"},
      {"one\\\ntwo", "onetwo"},
      {"one\\\r\n\r\ntwo", "onetwo"},
      {"one\ntwo", "one\ntwo"},
      {"one\r\ntwo", "one\r\ntwo"},
      {"a\tb\\\tc", "a b c"},
      {"\\:\\a", ":a"},
      {"", ""},
  };
  for(const Case& c : cases) {
    std::unique_ptr<SgfTree> tree = parse("(;C[" + c.raw + "]GN[after])");
    EXPECT_EQ(tree->nodes[0]->getSingleProperty("C"), c.expected) << c.raw;
    // The property behind the text proves that the value ended at the right bracket. With "x\\\\"
    // the second backslash is escaped, so the bracket after it does close the value.
    EXPECT_EQ(tree->nodes[0]->getSingleProperty("GN"), "after") << c.raw;
  }
}

TEST(SgfParserTest, SeveralValuesAndSeveralMovesInOneNode) {
  std::unique_ptr<SgfTree> tree = parse("(;AB[aa][bb]\n[cc]C[x])");
  // A line break between two values does not end the list; the third value still belongs to AB.
  EXPECT_EQ(tree->nodes[0]->props->at("AB"), (std::vector<std::string>{"aa", "bb", "cc"}));

  EXPECT_EQ(mainLine("(;B[aa][bb])", 19), (std::vector<std::string>{"B aa", "B bb"}));
  // Within one node Black's moves come before White's, whatever their order in the text. The next
  // case shows the same with two moves each: aa, cc, then bb, dd.
  EXPECT_EQ(mainLine("(;W[aa]B[bb])", 19), (std::vector<std::string>{"B bb", "W aa"}));
  EXPECT_EQ(mainLine("(;B[aa]W[bb]B[cc]W[dd])", 19),
            (std::vector<std::string>{"B aa", "B cc", "W bb", "W dd"}));
  // The node's own move is not in props; the second one is.
  std::unique_ptr<SgfTree> two = parse("(;B[aa][bb])");
  EXPECT_EQ(two->nodes[0]->move.pla, P_BLACK);
  EXPECT_EQ(two->nodes[0]->props->at("B"), (std::vector<std::string>{"bb"}));
}

TEST(SgfParserTest, EmptyValueIsAPassAndTtIsAPassOnlyUpTo19) {
  // The letters "tt" mean (19, 19), which is off a 9x9 board as well, yet they are read as a pass
  // and not refused.
  EXPECT_EQ(mainLine("(;B[];W[tt])", 9), (std::vector<std::string>{"B pass", "W pass"}));
  EXPECT_EQ(mainLine("(;B[];W[tt])", 19), (std::vector<std::string>{"B pass", "W pass"}));
  EXPECT_EQ(mainLine("(;B[aa][tt][])", 19), (std::vector<std::string>{"B aa", "B pass", "B pass"}));
  // On larger boards "tt" is a point, in the node's move and in further values alike.
  EXPECT_EQ(mainLine("(;B[];W[tt])", 21), (std::vector<std::string>{"B pass", "W tt"}));
  EXPECT_EQ(mainLine("(;B[aa][tt])", 25), (std::vector<std::string>{"B aa", "B tt"}));
}

TEST(SgfParserTest, MovesOffTheBoardAreRefused) {
  std::vector<Move> moves;
  // A node's own move is decoded while parsing, before a board size is known, and is checked
  // against the board only here: j is index 9, and a 9x9 board ends at 8. Further values of the
  // same property are still text at this point, so they fail with the other message.
  EXPECT_THAT([&]() { parse("(;B[jj])")->getMoves(moves, 9); },
              testing::ThrowsMessage<IOError>(testing::StrEq("Move out of bounds: 9,9")));
  EXPECT_THAT([&]() { parse("(;B[aa][ja])")->getMoves(moves, 9); },
              testing::ThrowsMessage<IOError>(testing::StrEq("Invalid location: ja")));
  // These fail without any board size, because the value is not exactly two lower-case letters.
  // The last one is two bytes long but neither byte is a letter.
  EXPECT_EQ(parseErrorOf("(;B[a])"), "Invalid location: a");
  EXPECT_EQ(parseErrorOf("(;W[AA])"), "Invalid location: AA");
  EXPECT_EQ(parseErrorOf("(;B[aaa])"), "Invalid location: aaa");
  EXPECT_EQ(parseErrorOf("(;B[\xC3\xA9])"), "Invalid location: \xC3\xA9");
}

TEST(SgfParserTest, MainLineFollowsTheFirstDeepestVariation) {
  // The second variation has two nodes against one, so it wins although it comes later.
  EXPECT_EQ(mainLine("(;B[aa](;W[bb])(;W[cc];B[dd]))", 19),
            (std::vector<std::string>{"B aa", "W cc", "B dd"}));
  // Both variations are two nodes deep, and a tie goes to the earlier one.
  EXPECT_EQ(mainLine("(;B[aa](;W[bb];B[ee])(;W[cc];B[dd]))", 19),
            (std::vector<std::string>{"B aa", "W bb", "B ee"}));
  // The choice is made afresh at each branching: the first variation is three nodes deep against
  // two, and inside it the second branch is two deep against one.
  EXPECT_EQ(mainLine("(;B[aa](;W[bb](;B[cc])(;B[dd];W[ee]))(;W[ff];B[gg]))", 19),
            (std::vector<std::string>{"B aa", "W bb", "B dd", "W ee"}));
  // A variation without nodes is never followed.
  EXPECT_EQ(mainLine("(;B[aa]()(;W[bb]))", 19), (std::vector<std::string>{"B aa", "W bb"}));
  // The shared node counts once and the deeper branch adds two.
  EXPECT_EQ(parse("(;B[aa](;W[bb])(;W[cc];B[dd]))")->depth(), 3);
}

TEST(SgfParserTest, SetUpStonesAfterTheRootAreRefused) {
  std::vector<Move> moves;
  // In the third text the AE node sits in the second variation, which is on the main line because
  // it is two nodes deep against one.
  for(const std::string text : {"(;B[aa];AB[bb])", "(;B[aa](;AW[bb]))", "(;B[aa](;W[cc])(;AE[aa];W[bb]))"}) {
    EXPECT_THAT([&]() { parse(text)->getMoves(moves, 19); },
                testing::ThrowsMessage<IOError>(testing::StrEq("Found stone placements after the root")))
        << text;
  }
  // In the root they are set-up stones, in order AB, AW, AE.
  std::unique_ptr<SgfTree> tree = parse("(;AE[cc]AW[bb]AB[aa][dd];B[ee])");
  tree->getPlacements(moves, 9);
  // The same vector was handed to the refused calls above, so this exact match also requires that
  // nothing from them is left in it.
  EXPECT_EQ(moves,
            (std::vector<Move>{Move(Board::locOf(0, 0, 9), P_BLACK), Move(Board::locOf(3, 3, 9), P_BLACK),
                               Move(Board::locOf(1, 1, 9), P_WHITE), Move(Board::locOf(2, 2, 9), C_EMPTY)}));
  // On a 3x3 board the indices end at 2, so "dd" at (3, 3) is refused while "cc" would still fit.
  EXPECT_THAT([&]() { tree->getPlacements(moves, 3); },
              testing::ThrowsMessage<IOError>(testing::StrEq("Invalid location: dd")));
  // Rectangles in the compressed point notation are not expanded; the whole value is treated as
  // one bad location.
  EXPECT_THAT([&]() { parse("(;AB[aa:cc])")->getPlacements(moves, 19); },
              testing::ThrowsMessage<IOError>(testing::StrEq("Invalid location: aa:cc")));
}

TEST(SgfParserTest, MalformedTextGivesMessageWithPositionAndText) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Most positions are byte offsets into the text. For a wrong token inside a tree the offset lies
  // just behind it: the stray 1 is at index 7 and is reported as 8. A key without values points at
  // the character found instead of a bracket, and a text that ends too early reports its length.
  // Blank text counts as ending early, while empty text has no tree at all.
  const std::vector<Case> cases = {
      {"(;B[aa](;W[bb]);B[cc])",
       "Expected closing paren for sgf tree (entryPos 1): (pos 16):(;B[aa](;W[bb]);B[cc])"},
      {"(;B[aa]", "Unexpected end of str (pos 7):(;B[aa]"},
      {"(;C[abc", "Unexpected end of str (pos 7):(;C[abc"},
      {"(;C[abc\\", "Unexpected end of str (pos 8):(;C[abc\\"},
      {"(;B[aa](;W[bb])", "Unexpected end of str (pos 15):(;B[aa](;W[bb])"},
      {"  \n ", "Unexpected end of str (pos 4):  \n "},
      {"()", "Empty sgf (pos 0):()"},
      {"(()(;B[aa]))", "Empty sgf (pos 0):(()(;B[aa]))"},
      {"(;FF)", "No property values for property FF (pos 4):(;FF)"},
      {"(;FF ;B[aa])", "No property values for property FF (pos 5):(;FF ;B[aa])"},
      {"(;B[aa]W)", "No property values for property W (pos 8):(;B[aa]W)"},
      {"(;B[aa]1[bb])", "Expected closing paren for sgf tree (entryPos 1): (pos 8):(;B[aa]1[bb])"},
      {"", "No sgf tree found (pos 0):"},
      {"x(;B[aa])", "No sgf tree found (pos 0):x(;B[aa])"},
      {"  ;B[aa])", "No sgf tree found (pos 2):  ;B[aa])"},
  };
  for(const Case& c : cases)
    EXPECT_EQ(parseErrorOf(c.text), c.message) << c.text;
}

TEST(SgfParserTest, TextAfterTheFirstTreeIsIgnored) {
  std::unique_ptr<SgfTree> tree = parse("(;B[aa])(;W[bb]) garbage");
  // Parsing stops at the closing paren of the first tree, so neither a second game nor plain
  // garbage is an error.
  EXPECT_EQ(tree->nodes.size(), 1u);
  EXPECT_TRUE(tree->children.empty());
}

TEST(SgfParserTest, LeadingByteOrderMarkIsSkipped) {
  std::unique_ptr<SgfTree> tree = parse("\xEF\xBB\xBF(;SZ[9]KM[6.5];B[ee])");
  EXPECT_EQ(tree->getBoardSize(), 9);
  // The three bytes of the mark count towards the position: 3 plus the 7 characters of the record
  // make 10. The next case has two of the three bytes, which is no mark, so the text fails at
  // offset 0.
  EXPECT_EQ(parseErrorOf("\xEF\xBB\xBF(;B[aa]"), "Unexpected end of str (pos 10):\xEF\xBB\xBF(;B[aa]");
  EXPECT_EQ(parseErrorOf("\xEF\xBB(;B[aa])"), "No sgf tree found (pos 0):\xEF\xBB(;B[aa])");
}

TEST(SgfParserTest, DeeplyNestedVariationsNeitherRecurseNorCrash) {
  // Deep enough that one stack frame per level could exhaust a usual stack, in parsing, in walking
  // the main line, or in destroying the tree at the end of the test.
  const int depth = 200000;
  std::string text = "(;B[aa]";
  for(int i = 0; i < depth; i++)
    text += (i % 2 == 0 ? "(;W[bb]" : "(;B[cc]");
  // One closing paren for each variation and one for the outer tree.
  text += std::string(depth + 1, ')');
  std::unique_ptr<SgfTree> tree = parse(text);
  EXPECT_EQ(tree->depth(), depth + 1);
  std::vector<Move> moves;
  tree->getMoves(moves, 19);
  // The moves alternate between the same two points, so this also relies on getMoves not checking
  // legality.
  EXPECT_EQ(moves.size(), static_cast<size_t>(depth + 1));
  // Dropping the first paren puts a new root in front of the old one. That root has a komi, which
  // a record needs, but no move, so the number of moves stays the same.
  std::unique_ptr<SgfRecord> record(SgfRecord::fromString("(;KM[0]" + text.substr(1)));
  EXPECT_EQ(record->moves.size(), static_cast<size_t>(depth + 1));
}

TEST(SgfTreeTest, BoardSize) {
  // A missing SZ means 19, and blanks around the number are ignored.
  EXPECT_EQ(parse("(;B[aa])")->getBoardSize(), 19);
  EXPECT_EQ(parse("(;SZ[ 9 ])")->getBoardSize(), 9);
  EXPECT_EQ(parse("(;SZ[37])")->getBoardSize(), 37);
  struct Case {
    std::string sz;
    std::string message;
  };
  // The two-number form is refused even when both sides are equal, so "19:19" fails like "19:13".
  const std::vector<Case> cases = {
      {"38",
       "Board size in sgf 38 is > Board::MAX_LEN = 37, if larger sizes are desired, consider increasing and "
       "recompiling"},
      {"0", "Board size in sgf is <= 0"},
      {"-5", "Board size in sgf is <= 0"},
      {"19:19", "Could not parse board size in sgf"},
      {"19:13", "Could not parse board size in sgf"},
      {"nine", "Could not parse board size in sgf"},
      {"", "Could not parse board size in sgf"},
  };
  for(const Case& c : cases) {
    EXPECT_THAT([&]() { parse("(;SZ[" + c.sz + "])")->getBoardSize(); },
                testing::ThrowsMessage<IOError>(testing::StrEq(c.message)))
        << c.sz;
  }
  EXPECT_THAT([&]() { parse("(;SZ[9][9])")->getBoardSize(); },
              testing::ThrowsMessage<IOError>(testing::StrEq("SGF property is not a singleton: SZ")));
}

TEST(SgfTreeTest, Komi) {
  EXPECT_EQ(parse("(;KM[6.5])")->getKomi(), 6.5f);
  EXPECT_EQ(parse("(;KM[-7])")->getKomi(), -7.0f);
  EXPECT_EQ(parse("(;KM[0])")->getKomi(), 0.0f);
  EXPECT_EQ(parse("(;KM[ 375 ])")->getKomi(), 375.0f);
  struct Case {
    std::string km;
    std::string message;
  };
  // "1e20" is a valid float and fails the half-integer check, while "1e39" is beyond the largest
  // float, about 3.4e38, and fails in the number parser.
  const std::vector<Case> cases = {
      {"7.25", "Komi in sgf is not integer or half-integer"},
      {"1e20", "Komi in sgf is not integer or half-integer"},
      {"6.5pts", "Could not parse komi in sgf"},
      {"", "Could not parse komi in sgf"},
      {"1e39", "Could not parse komi in sgf"},
  };
  for(const Case& c : cases) {
    EXPECT_THAT([&]() { parse("(;KM[" + c.km + "])")->getKomi(); },
                testing::ThrowsMessage<IOError>(testing::StrEq(c.message)))
        << c.km;
  }
  // Never a non-finite komi, however the number parser treats these words.
  for(const std::string km : {"inf", "-inf", "nan", "infinity"}) {
    EXPECT_THAT([&]() { parse("(;KM[" + km + "])")->getKomi(); },
                testing::ThrowsMessage<IOError>(testing::AnyOf(testing::StrEq("Could not parse komi in sgf"),
                                                               testing::StrEq("Komi in sgf is not finite"))))
        << km;
  }
  // Unlike the board size, komi has no default.
  EXPECT_THAT([&]() { parse("(;SZ[19])")->getKomi(); },
              testing::ThrowsMessage<IOError>(testing::StrEq("SGF does not contain property: KM")));
}

TEST(SgfTreeTest, QueriesOnATreeWithoutNodes) {
  // Parsing "()" fails, so a tree without nodes is built directly here. The queries then report a
  // StringError, while depth simply gives 0.
  SgfTree tree;
  std::vector<Move> moves;
  EXPECT_THAT([&]() { tree.getBoardSize(); },
              testing::ThrowsMessage<StringError>(testing::StrEq("Empty sgf")));
  EXPECT_THAT([&]() { tree.getMoves(moves, 19); },
              testing::ThrowsMessage<StringError>(testing::StrEq("Empty sgf")));
  EXPECT_THAT([&]() { tree.getKomi(); }, testing::ThrowsMessage<StringError>(testing::StrEq("Empty sgf")));
  EXPECT_EQ(tree.depth(), 0);
}

TEST(SgfNodeTest, PropertyQueries) {
  std::unique_ptr<SgfTree> tree = parse("(;GN[x]AB[aa][bb];B[cc])");
  const SgfNode& root = *tree->nodes[0];
  const SgfNode& second = *tree->nodes[1];
  EXPECT_TRUE(root.hasProperty("GN"));
  EXPECT_FALSE(root.hasProperty("PB"));
  // B is present in the text but lives in the node's move, so property queries do not see it.
  EXPECT_FALSE(second.hasProperty("B"));
  EXPECT_TRUE(root.hasPlacements());
  EXPECT_FALSE(second.hasPlacements());
  EXPECT_THAT([&]() { root.getSingleProperty("AB"); },
              testing::ThrowsMessage<IOError>(testing::StrEq("SGF property is not a singleton: AB")));
  EXPECT_THAT([&]() { root.getSingleProperty("PB"); },
              testing::ThrowsMessage<IOError>(testing::StrEq("SGF does not contain property: PB")));
  // This node has no property map at all, and still gives the same message as a map that lacks the
  // key.
  EXPECT_THAT([&]() { second.getSingleProperty("GN"); },
              testing::ThrowsMessage<IOError>(testing::StrEq("SGF does not contain property: GN")));
  EXPECT_EQ(map_get(*root.props, "AB"), (std::vector<std::string>{"aa", "bb"}));
  // A missing key ends the process with code 1 instead of throwing, so the check has to run as a
  // death test in a child process.
  EXPECT_EXIT(map_get(*root.props, "PB"), testing::ExitedWithCode(1), "");
}

TEST(SgfNodeTest, CopyDuplicatesThePropertiesAndMoveTransfersThem) {
  std::unique_ptr<SgfTree> tree = parse("(;GN[x]B[cd])");
  SgfNode copy(*tree->nodes[0]);
  (*copy.props)["GN"][0] = "changed";
  // The copy's GN was changed through its own map, and the source must not notice.
  EXPECT_EQ(tree->nodes[0]->getSingleProperty("GN"), "x");
  EXPECT_EQ(copy.move.x, 2);
  EXPECT_EQ(copy.move.y, 3);
  SgfNode moved(std::move(copy));
  // The map changes owner on a move, which leaves the source with null and a single owner to free
  // it.
  EXPECT_EQ(copy.props, nullptr);
  EXPECT_EQ(moved.getSingleProperty("GN"), "changed");
  SgfNode assigned;
  assigned = *tree->nodes[0];
  EXPECT_EQ(assigned.getSingleProperty("GN"), "x");
  SgfNode empty;
  // Assigning from a node without properties must also drop those the target already had.
  assigned = empty;
  EXPECT_EQ(assigned.props, nullptr);
}

TEST(SgfRulesTest, NamedRulesKeepTheDefaultKomi) {
  // The komi of 6.5 differs from the usual 7.5, so a result that took its komi from a named rule
  // set would show. The compact case that says komi7.5 is still expected to give 6.5.
  const Rules defaults(Rules::POSITIONAL, Rules::AREA, true, 6.5f);
  struct Case {
    std::string ru;
    Rules expected;
  };
  const std::vector<Case> cases = {
      {"Japanese", Rules(Rules::SIMPLE, Rules::TERRITORY, false, 6.5f)},
      {"Chinese", Rules(Rules::SIMPLE, Rules::AREA, false, 6.5f)},
      {"AGA", Rules(Rules::SITUATIONAL, Rules::AREA, false, 6.5f)},
      {"NZ", Rules(Rules::SITUATIONAL, Rules::AREA, true, 6.5f)},
      {"Tromp-Taylor", Rules(Rules::POSITIONAL, Rules::AREA, true, 6.5f)},
      {"tromp taylor", Rules(Rules::POSITIONAL, Rules::AREA, true, 6.5f)},
      {"TrompTaylor", Rules(Rules::POSITIONAL, Rules::AREA, true, 6.5f)},
      {"koPOSITIONALscoreAREAsui1", Rules(Rules::POSITIONAL, Rules::AREA, true, 6.5f)},
      {"koSIMPLEscoreTERRITORYsui0", Rules(Rules::SIMPLE, Rules::TERRITORY, false, 6.5f)},
      {"koSITUATIONALscoreAREAsui0", Rules(Rules::SITUATIONAL, Rules::AREA, false, 6.5f)},
      {"koSPIGHTscoreTERRITORYsui1komi7.5", Rules(Rules::SPIGHT, Rules::TERRITORY, true, 6.5f)},
      {"GOE", defaults},
      {"Ing", defaults},
      {"", defaults},
      {"Japanese ", defaults},
      // Names that merely begin with "ko" are not our compact form.
      {"Korean", defaults},
      {"KOREAN", defaults},
      {"kgs", defaults},
  };
  for(const Case& c : cases)
    EXPECT_EQ(rulesOf(c.ru, defaults), c.expected) << c.ru;
  // Without an RU property the defaults come back unchanged.
  EXPECT_EQ(parse("(;B[aa])")->getRules(defaults), defaults);
}

TEST(SgfRulesTest, BrokenCompactFormIsRefusedWithTheLowerCasedText) {
  const Rules defaults;
  // Each text begins like the compact form but breaks off or uses an unknown value: sui without a
  // digit, a missing part, the scoring name FOO, or the digit 2. These raise an error, whereas an
  // unknown rule name falls back to the defaults.
  for(const std::string ru : {"kosimplescoreareasui", "koSIMPLEscoreAREA", "koSIMPLEsui1",
                              "koPOSITIONALscoreFOOsui1", "koSPIGHTscoreAREAsui2"}) {
    EXPECT_THAT([&]() { rulesOf(ru, defaults); },
                testing::ThrowsMessage<StringError>(
                    testing::StrEq("Could not parse rules in sgf: " + Global::toLower(ru))))
        << ru;
  }
  // The inner brackets close the first value and open a second, so RU ends up with two.
  EXPECT_THAT([&]() { rulesOf("Japanese][Chinese", defaults); },
              testing::ThrowsMessage<IOError>(testing::StrEq("SGF property is not a singleton: RU")));
}
