// What the form layer does the same way on every back end.

#include "forms/forms.h"

#include "runtime/inout_error.h"
#include "runtime/paths.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <stdexcept>

namespace forms {

TApplication *TApplication::instance_ = nullptr;

TApplication &Application()
{
    assert(TApplication::instance_);
    return *TApplication::instance_;
}

void TApplication::ShowException(const std::exception &error) const
{
    ShowMessageBox(mainForm_, quillfen::runtime::ShownMessage(error), title_, MessageIcon::Error);
}

void TApplication::FormDestroyed(TForm *form)
{
    if (mainForm_ == form)
        mainForm_ = nullptr;
}

namespace {

std::string_view NameOf(ControlKind kind)
{
    return kind == ControlKind::Button ? "a button" : "a label";
}

// An exception must not cross the toolkit's event handling, which cannot
// take it: show it, and go on as before.
template <typename Handler, typename... Arguments>
void RunHandler(const Handler &handler, Arguments &&...arguments)
{
    if (!handler)
        return;
    try {
        handler(std::forward<Arguments>(arguments)...);
    } catch (const std::exception &error) {
        Application().ShowException(error);
    }
}

std::string ControlOfForm(std::string_view control, std::string_view form)
{
    return "Control \"" + std::string(control) + "\" of form \"" + std::string(form) + "\"";
}

} // namespace

// A control that its form does not describe as it is declared is a mistake
// in the program, found the first time the form is built.
const ControlDescription &TForm::Describe(std::string_view name, ControlKind kind) const
{
    const std::string control = ControlOfForm(name, description_.caption);
    for (const ControlDescription &described : description_.controls) {
        if (described.name != name)
            continue;
        if (described.kind != kind)
            throw std::logic_error(control + " is declared as " + std::string(NameOf(kind)) + " but described as "
                                   + std::string(NameOf(described.kind)));
        return described;
    }
    throw std::logic_error(control + " is not in its description");
}

// Mistakes that the toolkits pass over in silence: a described control that
// no member makes is never shown, nor is one placed beyond the client area.
void TForm::CheckBuilt() const
{
    for (const ControlDescription &described : description_.controls) {
        const std::string control = ControlOfForm(described.name, description_.caption);
        if (std::ranges::none_of(controls_, [&](const TControl *made) { return &made->Description() == &described; }))
            throw std::logic_error(control + " is described but not declared");
        const Bounds &bounds = described.bounds;
        if (bounds.left < 0 || bounds.top < 0 || bounds.width <= 0 || bounds.height <= 0
            || bounds.left + bounds.width > description_.clientWidth
            || bounds.top + bounds.height > description_.clientHeight)
            throw std::logic_error(control + " lies outside the client area of "
                                   + std::to_string(description_.clientWidth) + " by "
                                   + std::to_string(description_.clientHeight) + " pixels");
    }
}

void TForm::Shown()
{
    RunHandler(OnShow, this);
}

void TForm::FilesDropped(const std::vector<std::string> &files)
{
    RunHandler(OnFileDrop, this, files);
}

std::vector<TControl *> TForm::TabOrder() const
{
    std::vector<TControl *> tabOrder;
    for (TControl *control : controls_)
        if (control->Description().tabOrder >= 0)
            tabOrder.push_back(control);
    std::ranges::sort(tabOrder, {}, [](const TControl *control) { return control->Description().tabOrder; });
    return tabOrder;
}

void TButton::Click()
{
    if (Enabled())
        RunHandler(OnClick, this);
}

std::string ApplicationTitleFromPath(std::string_view executablePath)
{
    const std::string name = quillfen::runtime::FileNameOf(std::string(executablePath));
    std::string title = name.substr(0, name.find('.'));
    for (std::size_t i = 1; i < title.size(); ++i)
        title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
    return title;
}

std::vector<FilterEntry> ParseFilter(std::string_view filter)
{
    std::vector<std::string_view> parts;
    for (std::size_t start = 0; start <= filter.size();) {
        const std::size_t bar = std::min(filter.find('|', start), filter.size());
        parts.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    std::vector<FilterEntry> entries;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        FilterEntry entry{std::string(parts[i]), {}};
        const std::string_view patterns = parts[i + 1];
        for (std::size_t start = 0; start < patterns.size();) {
            const std::size_t semicolon = std::min(patterns.find(';', start), patterns.size());
            if (semicolon > start)
                entry.patterns.emplace_back(patterns.substr(start, semicolon - start));
            start = semicolon + 1;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace forms
