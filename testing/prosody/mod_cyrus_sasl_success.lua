-- Mends the data of a Cyrus SASL success. On the last step of a sign-in the Cyrus binding for Lua
-- answers the SASL library's "done" with a buffer it never filled, which mod_auth_cyrus hands on as
-- the success data: some kilobytes of the server's memory went to the client in <success/>, and a
-- standard client that reads it (slixmpp) failed the sign-in. DIGEST-MD5 sends its proof (rspauth) in
-- the last challenge and has nothing to add on success, so a success keeps only data that is such a
-- proof; anything else goes and the success is empty.
--
-- Load it beside authentication = "cyrus" (modules_enabled).
local usermanager = require "core.usermanager";

local function is_proof(data)
	return data:match("^rspauth=%x+$") ~= nil;
end

-- Every Cyrus SASL handler shares one method table: wrapping its process once mends them all.
local function mend(handler)
	local methods = handler and getmetatable(handler);
	methods = methods and methods.__index;
	if type(methods) ~= "table" or type(methods.process) ~= "function" then
		return false;
	end
	if methods.success_mended then
		return true;
	end
	local process = methods.process;
	function methods:process(message)
		local status, data, text = process(self, message);
		if status == "success" and data and data ~= "" and not is_proof(data) then
			module:log("debug", "SASL success data dropped (%d bytes, not a proof)", #data);
			data = nil;
		end
		return status, data, text;
	end
	methods.success_mended = true;
	return true;
end

-- Before mod_saslauth offers the mechanisms of a stream (it makes its handler there), once.
local mended = false;
module:hook("stream-features", function()
	if not mended then
		mended = mend(usermanager.get_sasl_handler(module.host)) or false;
	end
end, 1000);
