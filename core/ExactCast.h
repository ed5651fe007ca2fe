// dynamic_cast for hot paths where the object is nearly always of exactly the class asked for:
// one comparison of type identities settles that case, and only another class (a derived one,
// or an unrelated one) takes the full cast. A final class has no derived ones, so for it the
// comparison is the whole test.
#pragma once

#include <type_traits>
#include <typeinfo>

template <class T, class From>
T* ExactCast(From* object) {
    if (object == nullptr) {
        return nullptr;
    }
    if (typeid(*object) == typeid(T)) {
        return static_cast<T*>(object);
    }
    if constexpr (std::is_final_v<std::remove_cv_t<T>>) {
        return nullptr;
    } else {
        return dynamic_cast<T*>(object);
    }
}
