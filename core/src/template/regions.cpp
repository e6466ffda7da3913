#include "regions.hpp"

namespace vellum::template_::regions {

Cut take_region(std::string_view source, std::string_view name) {
    const std::string opening = "<t:" + std::string(name);
    const std::string closing = "</t:" + std::string(name) + ">";
    const std::size_t open = source.find(opening);
    if (open == std::string_view::npos) return Cut{std::string(source), std::nullopt};
    const std::size_t tag_end = source.find('>', open + opening.size());
    if (tag_end == std::string_view::npos) return Cut{std::string(source), std::nullopt};
    const std::size_t close = source.find(closing, tag_end + 1);
    if (close == std::string_view::npos) return Cut{std::string(source), std::nullopt};
    std::string rest(source.substr(0, open));
    rest.append(source.substr(close + closing.size()));
    return Cut{std::move(rest), std::string(source.substr(tag_end + 1, close - tag_end - 1))};
}

std::string replace_code(std::string_view source, std::string_view name, std::string_view code) {
    const std::string opening = "<t:" + std::string(name);
    const std::string empty_element = opening + "></t:" + std::string(name) + ">";

    std::string replaced;
    replaced.reserve(source.size());
    for (std::size_t pos = 0;;) {
        const std::size_t at = source.find(empty_element, pos);
        if (at == std::string_view::npos) {
            replaced.append(source.substr(pos));
            break;
        }
        replaced.append(source.substr(pos, at - pos));
        replaced.append(code);
        pos = at + empty_element.size();
    }

    std::string out;
    out.reserve(replaced.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t at = replaced.find(opening, pos);
        if (at == std::string::npos) break;
        const std::size_t gt = replaced.find('>', at + opening.size());
        if (gt != std::string::npos && replaced[gt - 1] == '/') {
            out.append(replaced, pos, at - pos);
            out.append(code);
            pos = gt + 1;
        } else {
            const std::size_t resume = at + opening.size();
            out.append(replaced, pos, resume - pos);
            pos = resume;
        }
    }
    out.append(replaced, pos, std::string::npos);
    return out;
}

}  // namespace vellum::template_::regions
