// The part of a Windows-side tool's own command line that it hands on to
// the program it starts, as written (quotes and all).
#pragma once

namespace qiv::tools {

// The rest of `cmd` after its first `skip` arguments and the blanks that
// follow them; a quoted stretch belongs to the argument it is in.
inline const wchar_t* SkipArguments(const wchar_t* cmd, int skip) {
    for (int i = 0; i < skip; ++i) {
        bool quoted = false;
        while (*cmd && (quoted || (*cmd != L' ' && *cmd != L'\t'))) {
            if (*cmd == L'"') quoted = !quoted;
            ++cmd;
        }
        while (*cmd == L' ' || *cmd == L'\t') ++cmd;
    }
    return cmd;
}

}  // namespace qiv::tools
