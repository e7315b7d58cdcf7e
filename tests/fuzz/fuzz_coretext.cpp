// Text helpers of core that read outside or stored text: the stored-string
// cipher, article numbers, search expressions, comma text, field splitters,
// number texts and the INI file reader.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text/Cipher.h"
#include "core/base/IniFile.h"
#include "core/db/SqlText.h"
#include "core/text/TextUtils.h"
#include "core/text/UInt64Lib.h"

using namespace cvp;

namespace {

// The directory is made on the first call and kept for the whole process, so every input reuses
// one path and rewrites the same file.
std::filesystem::path IniPath() {
    static std::filesystem::path p = [] {
        std::string dir = "/tmp/fuzz_coretext.XXXXXX";
        // mkdtemp writes the real name over the X's in place, so it needs the string's own
        // writable buffer; afterwards dir holds the name that exists.
        if (!mkdtemp(dir.data()))
            std::abort();
        // The exit handler captures nothing and outlives dir, so it needs a static copy. That copy
        // is built before the handler is registered, which means it is destroyed only after the
        // handler has run.
        static std::string made = dir;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
        return std::filesystem::path(dir) / "fuzz.ini";
    }();
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte only picks the case and the rest is the text: a first byte of 10 gives case
    // 2. A one-byte input tests the empty text.
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const CipherKey key = CipherKeyFromPassphrase(kDefaultLoginPassphrase);
    switch (data[0] % 8) {
        case 0: {
            (void)DecipherText(key, text);
            if (DecipherText(key, EncipherText(key, text)) != text)
                std::abort();
            break;
        }
        case 1: {
            try {
                UInt64 v = StrToUInt64(text);
                // A text that is refused with EConvertError is a valid outcome; one that is
                // accepted must survive the trip to text and back.
                if (StrToUInt64(UInt64ToStr(v)) != v)
                    std::abort();
            } catch (const EConvertError&) {
            }
            break;
        }
        case 2: {
            std::size_t cut = text.find('\n');
            // The first line is the expression and the remainder the subject. Without a newline,
            // substr(0, npos) takes the whole text and the subject is empty.
            std::string expr = text.substr(0, cut), subject = cut == std::string::npos ? "" : text.substr(cut + 1);
            (void)MatchSearchText(expr, subject);
            (void)MatchSearchTerm(expr, subject);
            (void)FastPos(expr, subject);
            break;
        }
        case 3: {
            std::vector<std::string> items;
            std::size_t start = 0;
            for (std::size_t p; (p = text.find('\n', start)) != std::string::npos; start = p + 1)
                items.push_back(text.substr(start, p - start));
            // The piece after the last newline is added even when empty, so "a\n" gives two items
            // and an empty text gives a list of one empty item, which must also come back
            // unchanged.
            items.push_back(text.substr(start));
            if (CommaTextToList(ListToCommaText(items)) != items)
                std::abort();
            (void)CommaTextToList(text);
            break;
        }
        case 4: {
            // The delimiter is the text's own first 0 to 2 bytes, so it does occur in the text: 5
            // bytes give a delimiter of 2, 6 bytes an empty one.
            std::string delim = text.substr(0, text.size() % 3);
            int n = CountDelimitedFields(text, delim);
            // Runs from -1 up to the count itself, to ask for indexes at and past the edges.
            for (int i = -1; i <= n; ++i)
                (void)GetDelimitedField(text, i, delim);
            std::string t = text;
            (void)FetchTrimmed(delim, t);
            t = text;
            (void)FetchToken(t, delim);
            (void)AbbreviateGroupName(text);
            (void)GetQueueTagValue(text, delim);
            break;
        }
        case 5: {
            double v = StrToFloatSafe(text);
            (void)FloatToSQLText(v);
            (void)FormatFloatDot(static_cast<int>(size % 20), static_cast<int>(size % 7), v);
            try {
                (void)ThousandsText(text);
            } catch (const EConvertError&) {
            }
            (void)TextToInt64(text);
            (void)StrToPort(text);
            break;
        }
        case 6: {
            for (Engine e : {Engine::ADS, Engine::MySQL, Engine::MSSQL}) {
                std::string q = QuoteSQLText(text, e);
                // The literal is closed exactly once: quotes inside come in pairs.
                if (q.size() < 2 || q.front() != '\'' || q.back() != '\'')
                    std::abort();
                std::string body = q.substr(1, q.size() - 2);
                // The ++i inside the test steps onto the partner quote and the loop then moves
                // past it, so '''' counts as two pairs; a quote in last place has no partner and
                // aborts.
                for (std::size_t i = 0; i < body.size(); ++i)
                    if (body[i] == '\'' && (i + 1 >= body.size() || body[++i] != '\''))
                        std::abort();
            }
            (void)QuoteSQLAlnum(text);
            break;
        }
        case 7: {
            {
                std::FILE* f = std::fopen(IniPath().c_str(), "wb");
                if (!f)
                    return 0;
                std::fwrite(text.data(), 1, text.size(), f);
                // Closing flushes the buffered bytes, so this must come before IniFile opens the
                // path.
                std::fclose(f);
            }
            IniFile ini(IniPath());
            for (const auto& s : ini.ReadSections())
                for (const auto& k : ini.ReadSection(s))
                    if (ini.ReadString(s, k, "").size() > IniFile::kMaxValueLength)
                        std::abort();
            std::string value = text.substr(0, 40);
            // The explicit length 3 keeps the NUL in the set. Values with a line break or NUL are
            // still written, but not compared.
            bool clean = value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
            ini.WriteString("Fuzz", "Key", value);
            // Read back in lower case on purpose: section and key must match whatever their case.
            if (clean && ini.ReadString("fuzz", "key", "") != value)
                std::abort();
            break;
        }
    }
    return 0;
}
