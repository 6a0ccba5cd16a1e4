#pragma once
// A plugin class that never names itself.
class Unnamed : public LTNPlugin {};
