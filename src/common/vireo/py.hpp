// The shared Python/Qt glue, compiled into every vireo extension module (no
// module links another).  Each topic has its own header:
//   module.hpp        VIREO_MODULE: multi-phase initialisation, main interpreter only
//   imports.hpp       relative imports that name the module that failed
//   args.hpp          errors, assertions, exact argument checks, saturating conversions
//   application.hpp   what needs Qt's application object refuses to run before it exists
//   guard.hpp         guarded callables for what Qt calls; slots; finally(), closing()
//   classbuilder.hpp  classes made through the base's metaclass; declared methods
//   params.hpp        the declared parameter lists and the checks made of them
//   record.hpp        plain value records
//   weakslot.hpp      slots that hold their object weakly; the dead-wrapper test
//   events.hpp        Qt events read alike on every binding
//   attrs.hpp         safe attribute readers: what a handler reads never makes it fail
//   fields.hpp        values kept in the instance dict behind a property
// (tscapsules.hpp, the tree-sitter capsule names, is included where needed.)
#pragma once

#include <vireo/application.hpp>
#include <vireo/args.hpp>
#include <vireo/attrs.hpp>
#include <vireo/classbuilder.hpp>
#include <vireo/events.hpp>
#include <vireo/fields.hpp>
#include <vireo/guard.hpp>
#include <vireo/imports.hpp>
#include <vireo/module.hpp>
#include <vireo/record.hpp>
#include <vireo/weakslot.hpp>
