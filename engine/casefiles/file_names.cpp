// Base names of the files a run writes: see file_names.h.

#include "casefiles/file_names.h"

#include <algorithm>

#include "kernel/list_items.h"

namespace korva {

namespace {

// Steps 1 and 2: the name up to its first blank, without the extension of
// its last component.
struct CutName {
    std::string_view text;
    std::size_t name_start;  // where the last component begins
};

CutName cut_name(std::string_view name) {
    // The name field is blank-padded: the name ends at the first blank (of
    // the blank rule: a tab, form feed, vertical tab or carriage return
    // too) or NUL.
    const auto end = std::find_if(name.begin(), name.end(), [](char c) { return c == '\0' || fio::is_blank(c); });
    std::string_view s = name.substr(0, static_cast<std::size_t>(end - name.begin()));

    // Only the last path component may lose an extension.
    const std::size_t slash = s.rfind('/');
    const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = s.find('.', name_start);
    if (dot != std::string_view::npos) s = s.substr(0, dot);
    return {s, name_start};
}

}  // namespace

BaseName output_base(std::string_view name, int max_chars) {
    BaseName r;
    const CutName cut = cut_name(name);
    std::string_view s = cut.text;
    const std::size_t name_start = cut.name_start;
    if (s.size() <= name_start) {
        r.problem = BaseName::Problem::empty;
        return r;
    }

    const std::size_t limit = static_cast<std::size_t>(std::max(max_chars, 0));
    if (s.size() > limit) {
        if (limit <= name_start) {
            r.problem = BaseName::Problem::directory_too_long;
            return r;
        }
        s = s.substr(0, limit);
    }
    r.base = std::string(s);
    return r;
}

BaseName whole_base(std::string_view name, int max_chars) {
    BaseName r;
    const CutName cut = cut_name(name);
    if (cut.text.size() <= cut.name_start) {
        r.problem = BaseName::Problem::empty;
    } else if (cut.text.size() > static_cast<std::size_t>(std::max(max_chars, 0))) {
        r.problem = BaseName::Problem::too_long;
    } else {
        r.base = std::string(cut.text);
    }
    return r;
}

}  // namespace korva
