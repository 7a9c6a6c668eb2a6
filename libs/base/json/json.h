#pragma once

// The JSON value, its parser and writers, and the record-reading framework.
#include "base/json/enum.h"
#include "base/json/error.h"
#include "base/json/locate.h"
#include "base/json/parse.h"
#include "base/json/read.h"
#include "base/json/record.h"
#include "base/json/to_value.h"
#include "base/json/value.h"
#include "base/json/write.h"
