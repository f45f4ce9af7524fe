#pragma once

#include <QString>
#include <QtGlobal>

// The parts of the tool that need large libraries (the network lines, the PDF pages) are
// modules of their own, loaded when first used: a command that reads one register over a
// serial line then starts without linking them. A module is looked for beside the program
// (the build tree) and in the folder the package installs it to, never on a search path.
namespace base
{

// The module's function `symbol`, or null with the reason in *why (in the form's language).
// A module once loaded stays loaded: what it made may outlive the caller.
QFunctionPointer extensionFunction(const char *module, const char *symbol, QString *why);

// The same as the function type both sides of the module declare.
template <typename Function>
Function extensionFunction(const char *module, const char *symbol, QString *why)
{
    return reinterpret_cast<Function>(extensionFunction(module, symbol, why));
}

} // namespace base
