// What the form layer does the same way on every back end.

#include "forms/forms.h"

#include "runtime/inout_error.h"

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
    ShowMessageBox(mainForm_, quillfen::runtime::WithFullStop(error.what()), title_, MessageIcon::Error);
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

} // namespace

// A control that its form does not describe as it is declared is a mistake
// in the program, found the first time the form is built.
const ControlDescription &TForm::Describe(std::string_view name, ControlKind kind) const
{
    const std::string control =
        "Control \"" + std::string(name) + "\" of form \"" + std::string(description_.caption) + "\"";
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

CommandLineReading ReadCommandLine(const CommandLine &commandLine, std::span<const std::string> arguments)
{
    const std::string program(commandLine.program);
    const std::string usage(commandLine.usage);
    CommandLineReading reading;
    for (const std::string &argument : arguments) {
        if (argument == "--")
            break;
        if (argument == "--help") {
            reading.exitCode = 0;
            reading.out = usage + "\n" + std::string(commandLine.help);
            return reading;
        }
        if (argument == "--version" && !reading.exitCode) {
            reading.exitCode = 0;
            reading.out = program + " " + std::string(commandLine.version) + "\n";
        }
    }
    if (reading.exitCode)
        return reading;

    bool optionsEnded = false;
    for (const std::string &argument : arguments) {
        if (optionsEnded || argument.size() < 2 || argument.front() != '-') {
            reading.operands.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else {
            reading.operands.clear();
            reading.exitCode = 2;
            reading.err = program + ": unknown option " + argument + "\n" + usage;
            return reading;
        }
    }
    if (reading.operands.size() > commandLine.maxOperands) {
        reading.operands.clear();
        reading.exitCode = 2;
        reading.err = usage;
    }
    return reading;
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
