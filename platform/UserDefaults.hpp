#pragma once
// Placeholder: the durable key-value store arrives with the storage work.
