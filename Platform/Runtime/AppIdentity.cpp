/*
 * Works out which application bundle the process runs from and loads the scalar settings of its
 * Info.plist. main() resolves the executable once, forExecutable() recognises the bundle layout by
 * its path, and forBundle() reads the file and hands the text to parsePlist(). There a PlistReader
 * moves one cursor forward through the text while scalarValue() turns each value element into a
 * typed entry. Parsing is all or nothing: one malformed element discards the whole dictionary, and
 * the identity then carries its paths with no settings.
 */
#include "AppIdentity.h"

#include "NumberFormat.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace ov {

namespace {

// The four characters XML counts as white space, independent of the locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view text)
{
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The lead byte tells the length and each following byte carries six bits: U+00E9 becomes C3 A9
// and U+20AC becomes E2 82 AC. The caller must have excluded surrogates and values above 0x10FFFF,
// as nothing is checked here.
void appendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Decodes the five predefined XML entities and numeric character references;
// nothing on an unknown entity or a reference outside Unicode.
std::optional<std::string> decodeEntities(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        // Without an ampersand the position is npos and substr takes all the rest, so the loop can
        // end right after.
        out.append(text.substr(0, amp));
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
        const std::size_t semi = text.find(';');
        // A bare ampersand is an error, not literal text.
        if (semi == std::string_view::npos) return std::nullopt;
        const std::string_view name = text.substr(0, semi);
        text.remove_prefix(semi + 1);
        if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "amp") out += '&';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            // Reading into an unsigned type rejects a sign, and a number too large for 32 bits
            // sets the error code. "#x41" gives 0x41, the letter A.
            const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            // The end pointer must reach the last digit, or "#65z" would read as 65. Zero and the
            // surrogate range are refused because XML does not allow them as characters.
            if (digits.empty() || result.ec != std::errc{} || result.ptr != digits.data() + digits.size() ||
                code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                return std::nullopt;
            }
            appendUtf8(out, code);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

struct Tag {
    std::string name;
    bool closing = false;
    bool selfClosing = false;
};

// A small reader for the subset of XML a property list uses: elements
// without meaningful attributes, text, comments, CDATA, the XML declaration
// and the DOCTYPE line.
class PlistReader {
public:
    // Keeps a view and copies nothing, so the text must outlive the reader.
    explicit PlistReader(std::string_view xml) : xml_(xml) {}

    // Skips whitespace, comments, processing instructions and the DOCTYPE.
    bool skipMisc()
    {
        for (;;) {
            while (pos_ < xml_.size() && isSpace(xml_[pos_])) ++pos_;
            if (startsWith("<?")) {
                if (!skipPast("?>")) return false;
            } else if (startsWith("<!--")) {
                if (!skipPast("-->")) return false;
            } else if (startsWith("<!DOCTYPE")) {
                // Property lists carry no internal subset, so the first '>'
                // ends the declaration.
                if (!skipPast(">")) return false;
            } else {
                // Also reached at the end of the input, so success means that the cursor rests on
                // something else, not that a tag follows.
                return true;
            }
        }
    }

    bool atEnd() const { return pos_ >= xml_.size(); }

    // Reads the next tag (after skipMisc); nothing when the next thing is not
    // a well-formed tag.
    std::optional<Tag> readTag()
    {
        // After skipMisc() a remaining "<!" is CDATA or an unsupported declaration, neither of
        // which can stand where a tag is expected. Stray text fails here too.
        if (!skipMisc() || !startsWith("<") || startsWith("<!")) return std::nullopt;
        ++pos_;
        Tag tag;
        if (pos_ < xml_.size() && xml_[pos_] == '/') {
            tag.closing = true;
            ++pos_;
        }
        // The name also stops at a slash, so "<true/>" yields "true" and leaves the slash for the
        // loop below.
        const std::size_t nameStart = pos_;
        while (pos_ < xml_.size() && !isSpace(xml_[pos_]) && xml_[pos_] != '>' && xml_[pos_] != '/') ++pos_;
        tag.name = std::string(xml_.substr(nameStart, pos_ - nameStart));
        if (tag.name.empty()) return std::nullopt;
        // Attributes (plist version="1.0") are skipped; a quoted value may hold '>'.
        char quote = 0;
        for (; pos_ < xml_.size(); ++pos_) {
            const char c = xml_[pos_];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                // The slash must directly precede the bracket. In a tag ending in "/path">, the
                // character before the bracket is the quote, so the element is not taken as
                // self-closing.
                tag.selfClosing = pos_ > nameStart && xml_[pos_ - 1] == '/';
                ++pos_;
                if (tag.closing && tag.selfClosing) return std::nullopt;
                return tag;
            }
        }
        // The input ended inside the tag, perhaps within an unclosed quote.
        return std::nullopt;
    }

    // Reads character data up to the next tag, decoding entities and CDATA
    // sections and dropping comments.
    std::optional<std::string> readText()
    {
        std::string text;
        for (;;) {
            const std::size_t lt = xml_.find('<', pos_);
            // Text must be followed by some tag, so running out of input means that the enclosing
            // element was never closed.
            if (lt == std::string_view::npos) return std::nullopt;
            const auto decoded = decodeEntities(xml_.substr(pos_, lt - pos_));
            if (!decoded) return std::nullopt;
            text += *decoded;
            pos_ = lt;
            if (startsWith("<![CDATA[")) {
                const std::size_t end = xml_.find("]]>", pos_);
                if (end == std::string_view::npos) return std::nullopt;
                // The opening marker is 9 characters long and the content is taken as it stands,
                // without decoding entities. For "<![CDATA[a<b]]>" at position 0 the end is found
                // at 12, so 3 characters are copied and the cursor moves to 15.
                text.append(xml_.substr(pos_ + 9, end - pos_ - 9));
                pos_ = end + 3;
            } else if (startsWith("<!--")) {
                if (!skipPast("-->")) return std::nullopt;
            } else {
                // The cursor stays on the '<', ready for readTag().
                return text;
            }
        }
    }

    // The text of a simple element whose open tag was just read; checks the
    // matching close tag.
    std::optional<std::string> readElementText(const Tag& open)
    {
        if (open.selfClosing) return std::string();
        auto text = readText();
        if (!text) return std::nullopt;
        const auto close = readTag();
        // A nested element fails here as well, because its opening tag turns up where the closing
        // one must be.
        if (!close || !close->closing || close->name != open.name) return std::nullopt;
        return text;
    }

    // Skips the content of an element whose open tag was just read, nested
    // elements included, through its matching close tag.
    bool skipElement(const Tag& open)
    {
        if (open.selfClosing) return true;
        // The names of the elements still open, innermost last. Keeping them in a vector instead
        // of recursing means that deep nesting does not use up the call stack. For
        // "<array><dict/></array>" it holds "array" until the last tag empties it.
        std::vector<std::string> open_names{open.name};
        while (!open_names.empty()) {
            // The text is dropped but still decoded, so a bad entity inside skipped content makes
            // the document malformed.
            if (!readText()) return false;
            const auto tag = readTag();
            if (!tag) return false;
            if (tag->closing) {
                if (tag->name != open_names.back()) return false;
                open_names.pop_back();
            } else if (!tag->selfClosing) {
                open_names.push_back(tag->name);
            }
        }
        return true;
    }

private:
    bool startsWith(std::string_view prefix) const { return xml_.substr(pos_).starts_with(prefix); }

    bool skipPast(std::string_view end)
    {
        const std::size_t found = xml_.find(end, pos_);
        if (found == std::string_view::npos) return false;
        pos_ = found + end.size();
        return true;
    }

    std::string_view xml_;
    std::size_t pos_ = 0;
};

// One scalar value element; an empty optional for a value kind that is
// kept out of the map (nested containers, dates, data), and false in `ok`
// when the element is malformed.
std::optional<PlistValue> scalarValue(PlistReader& reader, const Tag& tag, bool& ok)
{
    ok = true;
    if (tag.name == "string") {
        auto text = reader.readElementText(tag);
        ok = text.has_value();
        return text ? std::optional<PlistValue>(std::move(*text)) : std::nullopt;
    }
    if (tag.name == "true" || tag.name == "false") {
        ok = tag.selfClosing || reader.readElementText(tag).value_or("x").empty();
        return PlistValue(tag.name == "true");
    }
    if (tag.name == "integer") {
        const auto text = reader.readElementText(tag);
        if (!text) {
            ok = false;
            return std::nullopt;
        }
        const std::string_view digits = trim(*text);
        std::int64_t value = 0;
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // Requires the whole trimmed text to be one number within 64 bits: " 42 " is accepted,
        // while "12abc", an empty element and 9223372036854775808 are errors.
        ok = !digits.empty() && result.ec == std::errc{} && result.ptr == digits.data() + digits.size();
        return ok ? std::optional<PlistValue>(value) : std::nullopt;
    }
    if (tag.name == "real") {
        const auto text = reader.readElementText(tag);
        double value = 0.0;
        // The test of text comes first because the call after it dereferences it.
        ok = text && parseDouble(std::string(trim(*text)), value);
        return ok ? std::optional<PlistValue>(value) : std::nullopt;
    }
    if (tag.name == "dict" || tag.name == "array" || tag.name == "data" || tag.name == "date") {
        // The content still has to be consumed to bring the cursor to the next key. With ok true
        // and no value, the caller leaves this key out and reads on.
        ok = reader.skipElement(tag);
        return std::nullopt;
    }
    // An unknown element name is an error rather than something to skip, so it rejects the whole
    // list.
    ok = false;
    return std::nullopt;
}

} // namespace

std::optional<PlistDictionary> parsePlist(const std::string& xml)
{
    PlistReader reader(xml);
    // The <plist> wrapper is optional: a bare top-level <dict> reads too.
    auto tag = reader.readTag();
    if (tag && !tag->closing && !tag->selfClosing && tag->name == "plist") {
        tag = reader.readTag();
    }
    // An empty "<dict/>" is valid and gives an empty dictionary, which differs from the empty
    // optional returned for malformed input.
    if (!tag || tag->closing || tag->name != "dict") return std::nullopt;

    PlistDictionary info;
    if (!tag->selfClosing) {
        // Each round reads one key and its value, or the closing tag that ends the dictionary.
        // What follows that tag is not read.
        for (;;) {
            const auto next = reader.readTag();
            if (!next) return std::nullopt;
            if (next->closing) {
                if (next->name != "dict") return std::nullopt;
                break;
            }
            if (next->name != "key") return std::nullopt;
            const auto key = reader.readElementText(*next);
            if (!key) return std::nullopt;
            const auto valueTag = reader.readTag();
            if (!valueTag || valueTag->closing) return std::nullopt;
            bool ok = false;
            auto value = scalarValue(reader, *valueTag, ok);
            if (!ok) return std::nullopt;
            // When a key occurs twice with scalar values, the later one replaces the earlier.
            if (value) info[*key] = std::move(*value);
        }
    }
    return info;
}

// Answers for strings alone: a key holding a number or a boolean gives nothing here, as a missing
// key does, and has to be read through object().
std::optional<std::string> AppIdentity::value(const std::string& key) const
{
    const auto found = info.find(key);
    if (found == info.end()) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
    return std::nullopt;
}

std::optional<PlistValue> AppIdentity::object(const std::string& key) const
{
    const auto found = info.find(key);
    if (found == info.end()) return std::nullopt;
    return found->second;
}

AppIdentity AppIdentity::forBundle(const std::filesystem::path& bundle, const std::filesystem::path& executable)
{
    AppIdentity identity;
    identity.bundlePath = bundle;
    identity.executablePath = executable;
    std::ifstream in(bundle / "Contents" / "Info.plist", std::ios::binary);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        // A list that cannot be parsed ends up like a missing file: no settings, but the paths
        // remain set.
        identity.info = parsePlist(text.str()).value_or(PlistDictionary{});
    }
    return identity;
}

AppIdentity AppIdentity::forExecutable(const std::filesystem::path& executable)
{
    const std::filesystem::path macOS = executable.parent_path();
    const std::filesystem::path contents = macOS.parent_path();
    const std::filesystem::path bundle = contents.parent_path();
    // For "/opt/X.app/Contents/MacOS/X" the bundle is "/opt/X.app". The file name test is needed
    // because a path ending in "MacOS/" has the same parent folders but names no executable. Any
    // other layout keeps the executable path and leaves the bundle path unset.
    if (executable.has_filename() && macOS.filename() == "MacOS" && contents.filename() == "Contents" &&
        bundle.extension() == ".app" && bundle.stem() != "") {
        return forBundle(bundle, executable);
    }
    AppIdentity identity;
    identity.executablePath = executable;
    return identity;
}

const AppIdentity& AppIdentity::main()
{
    // Computed on the first call and kept for the life of the process; the language makes this
    // initialisation happen once even when threads race for it.
    static const AppIdentity identity = [] {
        // Passing the error code keeps read_symlink from throwing. If the link cannot be read, the
        // empty path matches no bundle and gives an identity without paths.
        std::error_code ec;
        const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
        return forExecutable(ec ? std::filesystem::path{} : executable);
    }();
    return identity;
}

} // namespace ov
