#include "platform/codeloader/Method.h"

#include "platform/codeloader/TargetParameterCountException.h"

namespace codeloader {

Object Method::Invoke(const ObjectArray& args) const {
    if (args.size() != static_cast<size_t>(_entry->ParameterCount)) {
        throw TargetParameterCountException("method " + Name() + " takes " + std::to_string(_entry->ParameterCount) +
                                            " argument(s), " + std::to_string(args.size()) + " given");
    }
    return _entry->Function(args);
}

}  // namespace codeloader
