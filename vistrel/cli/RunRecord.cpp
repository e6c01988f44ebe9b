// SPDX-License-Identifier: BSD-3-Clause
#include "RunRecord.h"

#include "platform/FileChecks.h"
#include "platform/PlatformError.h"
#include "platform/TextNumbers.h"

#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vistrel
{

namespace
{

void NameOrNull(JsonWriter& json, const std::string& name)
{
    if (name.empty())
        json.Null();
    else
        json.String(name);
}

struct CloseFile
{
    // unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
struct FreeDigest
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The value of an option as the JSON's "options" gives it.
void WriteRecordedValue(JsonWriter& json, const CalibrateOption& option,
                        const CalibrateOptions& options)
{
    // Switches are settled first; past this point Text must be set, as it is dereferenced whatever
    // Recorded says.
    if (option.Switch)
    {
        json.Bool(options.*option.Switch);
        return;
    }
    const std::string& text = options.*option.Text;
    switch (option.Recorded)
    {
    case RecordedAs::Number:
        json.Number(platform::TextToFloat(text));
        return;
    case RecordedAs::Integer:
        json.Number(platform::TextToInt(text));
        return;
    case RecordedAs::Focal:
    {
        // Takes the whole options rather than the text; a result that is not above zero becomes
        // null.
        const double focal = FocalOption(options);
        if (focal > 0)
            json.Number(focal);
        else
            json.Null(); // estimated
        return;
    }
    case RecordedAs::Name:
        break;
    }
    NameOrNull(json, text);
}

} // namespace

std::string FileSha256(const std::string& role, const std::string& path)
{
    // Does not return: the exception leaves FileSha256, and the unique_ptrs release the file and
    // the context on the way.
    const auto refuse = [&](const std::string& why)
    { throw platform::PlatformError("cannot read " + role + " " + path + ": " + why); };
    const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        refuse(platform::SystemReason(errno));
    const std::unique_ptr<EVP_MD_CTX, FreeDigest> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        refuse("the digest cannot be computed");
    std::array<unsigned char, 1 << 16> buffer;
    // fread returns 0 both at the end and on an error, so ferror has to be asked after the loop.
    // An empty file skips the loop and gets the digest of no bytes.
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
    // High four bits first: the byte 0xba gives Hex[11] and Hex[10], "ba".
    for (unsigned int k = 0; k < length; ++k)
        text += {Hex[digest[k] >> 4], Hex[digest[k] & 15]};
    return text;
}

RunRecord RecordOfRun(const std::string& program, const std::string& version,
                      const CalibrateOptions& options, cv::Size pictureSize)
{
    // Options is kept by reference, so the caller's options must outlive the record.
    RunRecord record{program, version, options, pictureSize, {}};
    for (std::size_t k = 0; k < record.Digests.size(); ++k)
        record.Digests[k] = FileSha256("IMAGE" + std::to_string(k + 1), options.Images[k]);
    return record;
}

void WriteRunRecord(JsonWriter& json, const RunRecord& record)
{
    using Layout = JsonWriter::Layout;
    const CalibrateOptions& o = record.Options;
    json.Key("program").Object();
    json.Key("name").String(record.Program);
    json.Key("version").String(record.Version);
    json.End();
    json.Key("inputs").Array(Layout::Lines);
    for (std::size_t k = 0; k < o.Images.size(); ++k)
    {
        json.Object().Key("name").String(o.Images[k]);
        json.Key("width").Number(record.PictureSize.width);
        json.Key("height").Number(record.PictureSize.height);
        json.Key("sha256").String(record.Digests[k]);
        json.End();
    }
    json.End();
    json.Key("options").Object();
    // Set at the first name option, so the line break comes once however many names follow.
    bool names = false;
    for (const auto& option : CalibrateOptionTable())
    {
        if (!option.RecordKey)
            continue;
        // The file names on a line of their own, after the numbers and switches.
        const bool name = option.Text && option.Recorded == RecordedAs::Name;
        if (name && !names)
            json.BreakLine(JsonWriter::Break::Indented);
        names = names || name;
        WriteRecordedValue(json.Key(option.RecordKey), option, o);
    }
    json.End();
}

} // namespace vistrel
