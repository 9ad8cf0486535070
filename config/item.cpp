#include "config/item.h"
