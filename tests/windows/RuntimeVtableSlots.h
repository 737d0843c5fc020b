/* The vtable sizes of the runtime interfaces (runtime_vtable_slots.c, compiled as C). */
#ifndef NATIVEAPI_TESTS_RUNTIME_VTABLE_SLOTS_H
#define NATIVEAPI_TESTS_RUNTIME_VTABLE_SLOTS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct runtime_vtable_slots {
  const char* name; /* the interface's full name, or the generic instance's */
  size_t slots;     /* IUnknown's or IInspectable's slots included */
};

extern const struct runtime_vtable_slots runtime_vtable_slots[];
extern const size_t runtime_vtable_slots_count;

#ifdef __cplusplus
}
#endif

#endif
