// What the form layer does the same way on every back end.

#include "forms/forms.h"

#include "runtime/inout_error.h"

#include <algorithm>
#include <cassert>
#include <cctype>

namespace forms {

TApplication *TApplication::instance_ = nullptr;

TApplication &Application()
{
    assert(TApplication::instance_);
    return *TApplication::instance_;
}

void TApplication::ShowException(const std::exception &error) const
{
    ShowMessageBox(mainForm_, quillfen::runtime::WithFullStop(error.what()), title_, MessageIcon::Error);
}

void TApplication::FormDestroyed(TForm *form)
{
    if (mainForm_ == form)
        mainForm_ = nullptr;
}

const ControlDescription &TForm::Describe(std::string_view name) const
{
    for (const ControlDescription &control : description_.controls)
        if (control.name == name)
            return control;
    // A control that its form does not describe is a mistake in the program.
    std::terminate();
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
    if (!Enabled() || !OnClick)
        return;
    // An exception must not cross the toolkit's event handling, which
    // cannot take it: show it, and go on as before.
    try {
        OnClick(this);
    } catch (const std::exception &error) {
        Application().ShowException(error);
    }
}

std::string ApplicationTitleFromPath(std::string_view executablePath)
{
    const auto folderEnd = executablePath.find_last_of("/\\");
    std::string_view name = folderEnd == std::string_view::npos ? executablePath : executablePath.substr(folderEnd + 1);
    name = name.substr(0, name.find('.'));
    std::string title(name);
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
