// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <stdexcept>
#include <string>

namespace platform
{

// The one exception type for the messages a user sees: conversion errors, picture errors and the
// floating-point errors. Handlers throw it; the window wrapper catches it and shows its message.
class PlatformError : public std::runtime_error
{
public:
    explicit PlatformError(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr const char* BitmapNotValidMessage = "Bitmap image is not valid";

} // namespace platform
