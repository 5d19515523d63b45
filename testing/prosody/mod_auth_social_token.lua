-- Test stand-in for a social network's chat service: accounts sign in either with an access token
-- through the "X-FACEBOOK-PLATFORM" SASL mechanism or, for scripted peers, with a password (PLAIN).
--
-- Configuration (global section):
--   social_tokens    = { ["<access token>"] = "<user name>" }
--   social_api_id    = "<application id>"   -- the api_key a token sign-in must carry ("" = any)
--   social_passwords = { ["<user name>"] = "<password>" }
local sasl = require "util.sasl";
local generate_id = require "util.id".medium;

local tokens = module:get_option("social_tokens", {});
local api_id = module:get_option_string("social_api_id", "");
local passwords = module:get_option("social_passwords", {});

local function parse_form(text)
	local fields = {};
	for pair in text:gmatch("[^&]+") do
		local key, value = pair:match("^([^=]*)=(.*)$");
		if not key then return nil; end
		fields[key] = value;
	end
	return fields;
end

-- Step one sends the challenge; step two checks the answer against it and the configured tokens.
local function x_facebook_platform(self, message)
	if not self.social_nonce then
		self.social_nonce = generate_id();
		return "challenge", "version=1&method=auth.xmpp_login&nonce=" .. self.social_nonce .. "&v=1.0";
	end
	local fields = message and parse_form(message);
	if not fields then
		return "failure", "malformed-request";
	end
	if fields.method ~= "auth.xmpp_login" or fields.nonce ~= self.social_nonce or not fields.call_id
		or fields.v == nil or (api_id ~= "" and fields.api_key ~= api_id) then
		return "failure", "not-authorized";
	end
	local user = fields.access_token and tokens[fields.access_token];
	if not user then
		return "failure", "not-authorized";
	end
	self.username = user;
	return "success";
end

sasl.registerMechanism("X-FACEBOOK-PLATFORM", { "social_token" }, x_facebook_platform);

local function known(username)
	if passwords[username] then return true; end
	for _, user in pairs(tokens) do
		if user == username then return true; end
	end
	return false;
end

local provider = {};

function provider.test_password(username, password)
	return passwords[username] ~= nil and passwords[username] == password;
end
function provider.get_password(username) return passwords[username]; end
function provider.set_password() return nil, "not supported"; end
function provider.user_exists(username) return known(username); end
function provider.create_user() return nil, "not supported"; end
function provider.delete_user() return nil, "not supported"; end
function provider.users()
	local names = {};
	for user in pairs(passwords) do names[#names + 1] = user; end
	for _, user in pairs(tokens) do names[#names + 1] = user; end
	local i = 0;
	return function() i = i + 1; return names[i]; end
end
function provider.get_sasl_handler()
	return sasl.new(module.host, {
		plain_test = function(_, username, password)
			return provider.test_password(username, password), true;
		end;
		social_token = true;
	});
end

module:provides("auth", provider);
