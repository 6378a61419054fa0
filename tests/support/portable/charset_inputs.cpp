/*
 * Builds random byte strings for the charset tests by joining pieces drawn from a fixed list of
 * byte sequences, now and then putting a single random byte in place of a piece. The caller's
 * generator is the only state, so the same seed gives the same strings.
 */
#include "charset_inputs.h"

#include <iterator>

namespace pelloran::reference {

using namespace std::string_literals;

std::string randomInput(std::mt19937& random) {
    static const std::string kPieces[] = {
        "A"s,
        "z\n"s,
        "\0"s,
        "\x80"s,
        "\xFF"s,
        "\xD6\xD0"s,
        "\xCE\xC4"s,
        "\xA1\xA4"s,
        "\x81\x40"s,
        "\xAA\xA1"s,
        "\xA2\xA1"s,
        "\xFE\x4F"s,
        "\xD6"s,
        "\xE4\xB8\xAD"s,
        "\xC2\xA4"s,
        "\xE2\x82\xAC"s,
        "\xEF\xBB\xBF"s,
        "\xF3\xA0\x80\x81"s,
        "\xF3\xA0\x80"s,
        "\xF0\x9F\x98\x80"s,
        "\xF4\x90\x80\x80"s,
        "\xF5\x80\x80\x80"s,
        "\xF8\x88\x80\x80\x80"s,
        "\xFC\x84\x80\x80\x80\x80"s,
        "\xC0\x80"s,
        "\xED\xA0\x80"s,
        "\xE0\x80\x80"s,
        "\xFE\xFF"s,
        "\xFF\xFE"s,
        "\x00\x00\xFE\xFF"s,
        "\xFF\xFE\x00\x00"s,
        "\x4E\x2D"s,
        "\x2D\x4E"s,
        "\xD8\x00"s,
        "\x00\xD8"s,
        "\xDC\x00"s,
        "\x00\xDC"s,
        "\xDB\x40\xDC\x01"s,
        "\x40\xDB\x01\xDC"s,
        "\x00\x00\x4E\x2D"s,
        "\x2D\x4E\x00\x00"s,
        "\x00\x0E\x00\x01"s,
        "\x00\x11\x00\x00"s,
        "\x00\x00\xD8\x00"s,
        "\x20\xAC"s,
        "\xAC\x20"s,
    };
    std::string input;
    // random() % 7 gives 0 to 6 pieces, so the empty string is one possible input.
    for (int pieces = random() % 7; pieces > 0; --pieces) {
        if (random() % 8 == 0) {
            // About one piece in eight is a single byte, taken from the low bits of the
            // generator's output.
            input.push_back(static_cast<char>(random()));
        } else {
            input += kPieces[random() % std::size(kPieces)];
        }
    }
    return input;
}

}  // namespace pelloran::reference
