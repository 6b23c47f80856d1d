#include "tests/support/log_lines.h"

#include <fstream>
#include <iterator>

namespace qiv::test {

std::vector<Text> SplitLogLines(const std::string& bytes) {
    Text text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    std::vector<Text> lines;
    size_t begin = 0;
    for (size_t at; (at = text.find(u"\r\n", begin)) != Text::npos; begin = at + 2)
        lines.push_back(text.substr(begin, at - begin));
    if (begin < text.size()) lines.push_back(text.substr(begin));
    return lines;
}

std::vector<Text> ReadLogFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return SplitLogLines(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

}  // namespace qiv::test
