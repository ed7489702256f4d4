// The lexical level of the handheld description format (handheld_description.h): the text cut
// into statements (one a line, a line that ends with a lone \ going on on the next, # starting
// a comment), and a statement into words, texts and byte groups.
#ifndef VORNSYNC_HOTSYNC_DESCRIPTION_LEXER_H_
#define VORNSYNC_HOTSYNC_DESCRIPTION_LEXER_H_

#include <string>
#include <string_view>
#include <vector>

#include "util/status.h"

namespace hotsync::description {

enum class TokenKind { kWord, kString, kBytes };

struct Token {
  TokenKind kind;
  std::string text;  // the word, or the bytes of a text or of a hexadecimal group
};

// One statement: the tokens of a line and of the lines it goes on on.
struct Line {
  int number = 0;  // of its first physical line
  std::vector<Token> tokens;
};

// "line N: ", the start of every message about a fault in a description.
std::string LinePrefix(int number);

// Cuts a description into statements, appending them to *lines. Corrupt with "line N: what is
// wrong" at the first malformed text or byte group, or when the last line goes on.
vornsync::Status SplitLines(std::string_view text, std::vector<Line>* lines);

}  // namespace hotsync::description

#endif  // VORNSYNC_HOTSYNC_DESCRIPTION_LEXER_H_
