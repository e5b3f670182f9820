#pragma once

#include <QString>

#include <optional>

namespace quorvel {

enum class PreferredContactMethod { email, phone, whatsapp, signal, telegram, any };

QString preferredContactMethodName(PreferredContactMethod method);
// None when absent; an unknown name reads as any.
std::optional<PreferredContactMethod> preferredContactMethodFromFirestore(const std::optional<QString>& name);

}  // namespace quorvel
