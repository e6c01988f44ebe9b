#include "RunRecord.h"

#include "platform/FileChecks.h"
#include "platform/PlatformError.h"
#include "platform/ShortestText.h"
#include "platform/TextNumbers.h"

#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>

namespace vistrel
{

namespace
{

// The length of the UTF-8 sequence that starts at text[i], 0 when it is not a valid one
// (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t Utf8Length(const std::string& text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 0 || i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

std::string NameOrNull(const std::string& name)
{
    return name.empty() ? "null" : JsonString(name);
}

struct CloseFile
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
struct FreeDigest
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The value of an option as the JSON's "options" gives it.
std::string RecordedValue(const CalibrateOption& option, const CalibrateOptions& options)
{
    if (option.Switch)
        return options.*option.Switch ? "true" : "false";
    const std::string& text = options.*option.Text;
    switch (option.Recorded)
    {
    case RecordedAs::Number:
        return platform::ShortestText(platform::TextToFloat(text));
    case RecordedAs::Integer:
        return std::to_string(platform::TextToInt(text));
    case RecordedAs::Focal:
    {
        const double focal = FocalOption(options);
        return focal > 0 ? platform::ShortestText(focal) : "null";
    }
    case RecordedAs::Name:
        break;
    }
    return NameOrNull(text);
}

} // namespace

std::string FileSha256(const std::string& role, const std::string& path)
{
    const auto refuse = [&](const std::string& why)
    { throw platform::PlatformError("cannot read " + role + " " + path + ": " + why); };
    const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        refuse(platform::SystemReason(errno));
    const std::unique_ptr<EVP_MD_CTX, FreeDigest> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        refuse("the digest cannot be computed");
    std::array<unsigned char, 1 << 16> buffer;
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0;)
        if (EVP_DigestUpdate(context.get(), buffer.data(), got) != 1)
            refuse("the digest cannot be computed");
    if (std::ferror(file.get()))
        refuse(platform::SystemReason(errno));
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
        refuse("the digest cannot be computed");
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int k = 0; k < length; ++k)
        text += {Hex[digest[k] >> 4], Hex[digest[k] & 15]};
    return text;
}

std::string JsonString(const std::string& text)
{
    static constexpr char Hex[] = "0123456789abcdef";
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8Length(text, i);
        if (length == 0)
        {
            json += "\xEF\xBF\xBD"; // U+FFFD, the replacement character
            ++i;
            continue;
        }
        if (c == '"' || c == '\\')
            json += {'\\', char(c)};
        else if (c < 0x20 || c == 0x7F)
            json += {'\\', 'u', '0', '0', Hex[c >> 4], Hex[c & 15]};
        else
            json.append(text, i, length);
        i += length;
    }
    return json + "\"";
}

RunRecord RecordOfRun(const std::string& program, const std::string& version,
                      const CalibrateOptions& options, cv::Size pictureSize)
{
    RunRecord record{program, version, options, pictureSize, {}};
    for (std::size_t k = 0; k < record.Digests.size(); ++k)
        record.Digests[k] = FileSha256("IMAGE" + std::to_string(k + 1), options.Images[k]);
    return record;
}

void WriteRunRecord(std::ostream& out, const RunRecord& record)
{
    const CalibrateOptions& o = record.Options;
    out << ",\n  \"program\": {\"name\": " << JsonString(record.Program)
        << ", \"version\": " << JsonString(record.Version) << "},\n  \"inputs\": [";
    for (std::size_t k = 0; k < o.Images.size(); ++k)
        out << (k ? ",\n" : "\n") << "    {\"name\": " << JsonString(o.Images[k])
            << ", \"width\": " << record.PictureSize.width
            << ", \"height\": " << record.PictureSize.height << ", \"sha256\": \""
            << record.Digests[k] << "\"}";
    out << "\n  ],\n  \"options\": {";
    bool names = false;
    const char* separator = "";
    for (const auto& option : CalibrateOptionTable())
    {
        if (!option.RecordKey)
            continue;
        // The file names on a line of their own, after the numbers and switches.
        const bool name = option.Text && option.Recorded == RecordedAs::Name;
        out << (name && !names ? ",\n    " : separator) << "\"" << option.RecordKey
            << "\": " << RecordedValue(option, o);
        names = names || name;
        separator = ", ";
    }
    out << "}";
}

} // namespace vistrel
