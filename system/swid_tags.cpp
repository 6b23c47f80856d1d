// The identification tags: the registration identifier, the two tag
// folders, the tag's text and file name, and writing and removing both
// files through the back-end's calls.
#include "system/swid_tags.h"

#include <array>

#include "core/errors.h"
#include "core/path_text.h"
#include "core/statement_params.h"
#include "core/variable_access.h"
#include "core/version_compare.h"

namespace qiv {

namespace {

// The token is expanded as a whole, and SwidRegId compares the result with it to learn whether
// anything was put in its place.
constexpr TextView kRegIdToken = u"#SWID#";
constexpr TextView kEntitlementSetting = u"SWID_ENTITLEMENT";
constexpr TextView kTagExtension = u".swidtag";
constexpr TextView kSchemaNamespace = u"http://standards.iso.org/iso/19770/-2/2008/schema.xsd";

Text XmlEscaped(TextView value) {
    Text out;
    out.reserve(value.size());
    // One pass over the input, so the "&" of an entity just written is not escaped again: "R&D
    // <1>" becomes "R&amp;D &lt;1&gt;".
    for (char16_t c : value) {
        switch (c) {
            case u'&': out += u"&amp;"; break;
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            case u'"': out += u"&quot;"; break;
            case u'\'': out += u"&apos;"; break;
            default: out += c; break;
        }
    }
    return out;
}

// The lines of the tag, each ended by CR LF.
class TagLines {
public:
    void Line(int indent, TextView content) {
        text_.append(static_cast<size_t>(indent), u' ');
        text_ += content;
        text_ += u"\r\n";
    }
    // <element>value</element>, the value escaped.
    void Holding(int indent, TextView element, TextView value) {
        // Element names go in as they are and must be valid XML names; the value alone may hold
        // arbitrary text.
        Line(indent, u"<" + Text(element) + u">" + XmlEscaped(value) + u"</" + Text(element) + u">");
    }
    // An element holding a name-like child and a regid-like child.
    void Pair(TextView element, TextView firstChild, TextView first, TextView secondChild, TextView second) {
        Line(2, u"<" + Text(element) + u">");
        Holding(4, firstChild, first);
        Holding(4, secondChild, second);
        Line(2, u"</" + Text(element) + u">");
    }
    // Moves the text out, so this is the last call on the object.
    Text Take() { return std::move(text_); }

private:
    Text text_;
};

struct TagFolders {
    Text Product;
    Text Vendor;
};

// The folder, created with its parents; empty when it does not exist
// afterwards (or was never named).
Text ObtainFolder(const Text& folder) {
    if (folder.empty()) return Text();
    const SwidTagFunctions& system = SwidTagSystem();
    // What ForceFolder reports is not used; the check that follows decides, so a folder that was
    // there before counts as obtained too.
    system.ForceFolder(folder);
    return system.FolderExists(folder) ? folder : Text();
}

Text ProductFolder() { return ObtainFolder(AddBackslash(ExpandPath(u"$TARGETDIR$"))); }

Text VendorFolder(const Text& regId) {
    const Text common = SwidTagSystem().CommonAppDataFolder();
    if (common.empty()) return Text();
    // The cleaned identifier makes a single folder level: "a/b" gives the folder "a_b", not "b"
    // inside "a".
    return ObtainFolder(AddBackslash(common) + SwidSafeNamePart(regId) + u"\\");
}

// Both folders when tags are enabled; false (the vendor folder not asked
// for when the product folder fails) otherwise.
bool ObtainTagFolders(const Text& regId, TagFolders& folders) {
    // An empty identifier means tags are off, and it is tested first so that no folder is created
    // in that case.
    if (regId.empty()) return false;
    folders.Product = ProductFolder();
    if (folders.Product.empty()) return false;
    folders.Vendor = VendorFolder(regId);
    return !folders.Vendor.empty();
}

Text TagFileName(const Text& regId) {
    // Writing and removing both build the name here from the identifier and the title. Removal
    // finds the files only if both expand to what they were at the time of writing.
    return SwidSafeNamePart(regId) + u"_" + SwidSafeNamePart(ExpandVariables(u"$TITLE$")) + Text(kTagExtension);
}

}  // namespace

Text SwidRegId() {
    Text regId = ExpandSettingTokens(kRegIdToken);
    // A token that comes back unchanged was not replaced, which is taken as no identifier given.
    if (regId == kRegIdToken) return Text();
    return regId;
}

Text SwidSafeNamePart(TextView text) {
    static constexpr TextView kUnsafe = u"\\/:*?\"<>|";
    Text out(text);
    for (char16_t& c : out)
        if (kUnsafe.find(c) != TextView::npos) c = u'_';
    // A single dot stays, so "regid.org" is unchanged, while a run of two or more becomes as many
    // underscores: "v1..2" turns into "v1__2". Thus no part can be "..".
    for (size_t i = 0; i < out.size();) {
        if (out[i] != u'.') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < out.size() && out[end] == u'.') ++end;
        if (end - i >= 2)
            for (size_t k = i; k < end; ++k) out[k] = u'_';
        i = end;
    }
    // Catches what the loop leaves, such as "." or ". .", which would not do as a folder name; the
    // latter becomes "___". Empty text stays empty.
    if (!out.empty() && out.find_first_not_of(u". ") == Text::npos) out.assign(out.size(), u'_');
    return out;
}

Text SwidTagText(const SwidTagValues& values) {
    Text rest = values.Version;
    // Numbers are taken from the copy in rest, so the version's name element below still gets the
    // full text. An error raised here leaves the function before any of the tag is built.
    std::array<int32_t, 4> numbers{};
    for (int32_t& number : numbers) number = NextVersionNumber(rest);

    const Text schema(kSchemaNamespace);
    TagLines tag;
    tag.Line(0, u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
    // The schemaLocation attribute pairs a namespace with a file, separated by a space, which is
    // why the schema text appears a second time.
    tag.Line(0, u"<swid:software_identification_tag xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" xmlns:swid=\"" +
                    schema + u"\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"" +
                    schema + u" software_identification_tag.xsd\">");
    tag.Holding(2, u"swid:entitlement_required_indicator", values.EntitlementRequired ? u"true" : u"false");
    tag.Holding(2, u"swid:product_title", values.Title);
    tag.Line(2, u"<swid:product_version>");
    tag.Holding(4, u"swid:name", values.Version);
    tag.Line(4, u"<swid:numeric>");
    static constexpr std::array<TextView, 4> kParts = {u"swid:major", u"swid:minor", u"swid:build", u"swid:review"};
    for (size_t i = 0; i < kParts.size(); ++i) tag.Holding(6, kParts[i], Int64ToText(numbers[i]));
    tag.Line(4, u"</swid:numeric>");
    tag.Line(2, u"</swid:product_version>");
    tag.Pair(u"swid:software_creator", u"swid:name", values.Company, u"swid:regid", values.RegId);
    tag.Pair(u"swid:software_licensor", u"swid:name", values.Company, u"swid:regid", values.RegId);
    tag.Pair(u"swid:software_id", u"swid:unique_id", values.Title, u"swid:tag_creator_regid", values.RegId);
    tag.Pair(u"swid:tag_creator", u"swid:name", values.Company, u"swid:regid", values.RegId);
    tag.Line(0, u"</swid:software_identification_tag>");
    return tag.Take();
}

bool SwidTagsEnabled() {
    TagFolders folders;
    // Asking is not free of effects: the answer comes from obtaining both folders, which creates
    // them when they are missing.
    return ObtainTagFolders(SwidRegId(), folders);
}

void WriteSwidTags() {
    const Text regId = SwidRegId();
    TagFolders folders;
    if (!ObtainTagFolders(regId, folders)) return;
    SwidTagValues values;
    values.Title = ExpandVariables(u"$TITLE$");
    values.Version = ExpandVariables(u"$VERSION$");
    values.Company = ExpandVariables(u"$COMPANY$");
    values.RegId = regId;
    values.EntitlementRequired = SettingIsTrue(kEntitlementSetting);
    std::string bytes;
    try {
        // The whole text is built before the first write, so a failure here leaves neither of the
        // two files behind.
        bytes = ToUtf8(SwidTagText(values));
    } catch (const Exception&) {
        return;  // a version the tag cannot number: no tag
    }
    const Text name = TagFileName(regId);
    const SwidTagFunctions& system = SwidTagSystem();
    system.WriteFile(folders.Product + name, bytes);
    system.WriteFile(folders.Vendor + name, bytes);
}

void RemoveSwidTags() {
    const Text regId = SwidRegId();
    TagFolders folders;
    // Obtaining the folders creates missing ones here too; the last two calls are what clears them
    // away again.
    if (!ObtainTagFolders(regId, folders)) return;
    const Text name = TagFileName(regId);
    const SwidTagFunctions& system = SwidTagSystem();
    // The files go before their folders, as a folder still holding one is not empty. The vendor
    // folder is named after the identifier alone, so tags of other titles with the same identifier
    // may lie in it.
    system.DeleteFile(folders.Product + name);
    system.DeleteFile(folders.Vendor + name);
    system.RemoveEmptyFolder(folders.Vendor);
    system.RemoveEmptyFolder(folders.Product);
}

}  // namespace qiv
